#pragma once

/** The program's name and version, read by the application object, the log's welcome line,
    the about page, the news view and the updater. */
namespace appinfo
{
inline constexpr const char* name = "Kavro Pro";
inline constexpr const char* version = "1.6.1";
/** The program file as the build names it. */
inline constexpr const char* executableName = "KavroPro";
} // namespace appinfo
