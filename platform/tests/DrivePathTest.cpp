/*
 * Checks how mapDrivePath turns drive paths into paths below the folder named by VANTREL_DRIVES.
 * The parameterised cases keep that folder fixed and vary the path, while the separate tests vary
 * the environment.
 */
#include "platform/DrivePath.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

namespace {

struct DriveCase {
    const char* path;
    const char* expected;
};

class MapDrivePath : public ::testing::TestWithParam<DriveCase> {};

TEST_P(MapDrivePath, MapsDrivesAndFoldsSeparators)
{
    testsupport::EnvGuard drives("VANTREL_DRIVES");
    drives.set("/srv/drives");
    EXPECT_EQ(plat::mapDrivePath(GetParam().path), GetParam().expected);
}

// A letter and a colon select a drive folder in lower case, with or without a separator after
// them, while "1:" is no drive. Runs of mixed separators fold into one slash, and a trailing one
// stays. Paths without a drive keep their start, so relative ones remain relative.
INSTANTIATE_TEST_SUITE_P(Paths, MapDrivePath,
    ::testing::Values(
        DriveCase{"c://ekconfig", "/srv/drives/c/ekconfig"},
        DriveCase{"C:/ekconfig/bat.prn", "/srv/drives/c/ekconfig/bat.prn"},
        DriveCase{"C:\\waveconfig.ini", "/srv/drives/c/waveconfig.ini"},
        DriveCase{"c://ekconfig//pl.bin", "/srv/drives/c/ekconfig/pl.bin"},
        DriveCase{"D:\\\\data\\/x\\", "/srv/drives/d/data/x/"},
        DriveCase{"c:", "/srv/drives/c"},
        DriveCase{"C:ekconfig", "/srv/drives/c/ekconfig"},
        DriveCase{"db\\params\\align.db", "db/params/align.db"},
        DriveCase{"./LogConfig.ini", "./LogConfig.ini"},
        DriveCase{".\\\\EkLog\\\\run.log", "./EkLog/run.log"},
        DriveCase{"/var//tmp///x", "/var/tmp/x"},
        DriveCase{"1:/x", "1:/x"},
        DriveCase{"", ""}));

TEST(MapDrivePathRoot, TrailingSlashOfTheDrivesFolderIsDropped)
{
    testsupport::EnvGuard drives("VANTREL_DRIVES");
    drives.set("/srv/drives//");
    EXPECT_EQ(plat::mapDrivePath("E:/a"), "/srv/drives/e/a");
}

TEST(MapDrivePathRoot, DefaultsToTheUsersDataFolder)
{
    testsupport::EnvGuard drives("VANTREL_DRIVES");
    testsupport::EnvGuard home("HOME");
    drives.set(nullptr);
    home.set("/home/operator");
    EXPECT_EQ(plat::mapDrivePath("c://ekconfig"), "/home/operator/.local/share/vantrel/drives/c/ekconfig");
    // An empty variable has to act like an unset one, not put the drives at the root.
    drives.set("");
    EXPECT_EQ(plat::mapDrivePath("C:\\x"), "/home/operator/.local/share/vantrel/drives/c/x");
}

} // namespace
