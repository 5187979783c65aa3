#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

/** While it lives, the calling thread opens files as another ordinary user ("nobody") would:
    a file that grants others no read refuses it, also where the tests run as root. Only the
    calling thread changes; elsewhere the tests already are such a user. */
class ReadingAsOtherUser
{
public:
    ReadingAsOtherUser()
    {
        if (::geteuid() == 0)
            previous = ::setfsuid (65534);
    }

    ~ReadingAsOtherUser()
    {
        if (previous >= 0)
            ::setfsuid ((uid_t) previous);
    }

private:
    int previous = -1;

    ReadingAsOtherUser (const ReadingAsOtherUser&) = delete;
    ReadingAsOtherUser& operator= (const ReadingAsOtherUser&) = delete;
};
