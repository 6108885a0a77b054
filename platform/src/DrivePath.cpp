/*
 * Turns Windows-style paths into Linux ones: a leading drive letter becomes a lower-case folder
 * under one drives root, and each run of slashes and backslashes becomes a single slash. The root
 * is worked out from the environment on every call, so nothing is cached. With the root
 * "/srv/drives", "D:\\jobs\\\\a.txt" becomes "/srv/drives/d/jobs/a.txt".
 */
#include "platform/DrivePath.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace plat {
namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // With HOME unset or empty, the password database gives the folder, and /tmp is the last
    // resort.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

std::string drivesFolder()
{
    std::string root;
    const char* configured = std::getenv("VANTREL_DRIVES");
    if (configured && *configured)
        root = configured;
    else
        root = homeFolder() + "/.local/share/vantrel/drives";
    // The caller adds its own separator, so trailing slashes go; the size test keeps a bare "/"
    // whole.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::string foldSeparators(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return out;
}

} // namespace

std::string mapDrivePath(const std::string& path)
{
    const bool hasDrive = path.size() >= 2 && path[1] == ':'
        && std::isalpha(static_cast<unsigned char>(path[0]));
    if (!hasDrive)
        return foldSeparators(path);

    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    std::string root = drivesFolder();
    if (root != "/")
        root += '/';
    root += letter;

    const std::string rest = foldSeparators(path.substr(2));
    if (rest.empty())
        return root;
    // "C:name" (relative to the drive's current folder on Windows) has only
    // one sensible meaning here: the drive's root.
    if (rest.front() != '/')
        return root + '/' + rest;
    return root + rest;
}

} // namespace plat
