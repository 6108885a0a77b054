// The program folder is what operators and the start-up code rely on: the
// executable, its libraries beside it or in bin/, and the data folders.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString distDir()
{
    return QString::fromLocal8Bit(VANTREL_DIST_DIR);
}

TEST(ProgramFolder, HoldsTheProgramAndItsFolders)
{
    const QDir dist(distDir());
    ASSERT_TRUE(dist.exists()) << distDir().toStdString();
    const QFileInfo exe(dist.filePath("Vantrel"));
    EXPECT_TRUE(exe.isFile() && exe.isExecutable());
    for (const char* folder : {"bin", "plugins", "json", "db", "qss"})
        EXPECT_TRUE(QFileInfo(dist.filePath(folder)).isDir()) << folder;
    for (const char* file : {"LogConfig.ini", "language.ini", "json/params/all_params.json",
                             "json/params/all_params_lang.json", "json/params/serialize_net.json",
                             "json/params/serialize_net.db"})
        EXPECT_TRUE(QFileInfo(dist.filePath(file)).isFile()) << file;
}

TEST(ProgramFolder, SharedLibrariesKeepTheSystemNamesAndResolve)
{
    const QDir dist(distDir());
    for (const QString& sub : {QString("."), QString("bin"), QString("plugins")}) {
        const QDir dir(dist.filePath(sub));
        for (const QFileInfo& lib : dir.entryInfoList({"*.so"}, QDir::Files)) {
            EXPECT_FALSE(lib.fileName().startsWith("lib")) << lib.filePath().toStdString();
            QProcess ldd;
            ldd.start("ldd", {lib.filePath()});
            ASSERT_TRUE(ldd.waitForFinished(20000));
            const QString out = QString::fromLocal8Bit(ldd.readAllStandardOutput());
            EXPECT_FALSE(out.contains("not found")) << lib.filePath().toStdString() << "\n" << out.toStdString();
        }
    }
}

TEST(ProgramFolder, ProgramStartsFromItsFolderAndExitsCleanly)
{
    // The console runs with the program folder as its working directory; it
    // must not depend on being started from anywhere else.
    QTemporaryDir drives;
    ASSERT_TRUE(drives.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTREL_DRIVES", drives.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A sanitizer build of the program checks for leaks at exit; system
    // libraries keep some memory for the whole process.
    env.insert("LSAN_OPTIONS", QString("suppressions=%1/testkit/lsan.supp").arg(VANTREL_SOURCE_DIR));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(distDir());
    // Only this start's log lines count below.
    QDir(QDir(distDir()).filePath("Log")).removeRecursively();
    program.start(QDir(distDir()).filePath("Vantrel"), {"-debug.no-board"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    EXPECT_TRUE(out.contains("no-board")) << out.toStdString();
    EXPECT_TRUE(QFileInfo(drives.path() + "/c/ekconfig").isDir());

    // The shipped definitions and command tables load without a warning:
    // the log page of this start holds no warning or critical entry.
    const QDir logDir(QDir(distDir()).filePath("Log"));
    const QFileInfoList pages = logDir.entryInfoList({"*_log.html"}, QDir::Files, QDir::Time);
    ASSERT_FALSE(pages.isEmpty());
    QFile page(pages.first().filePath());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_FALSE(html.contains("<div class=\"w\">")) << html.toStdString();
    EXPECT_FALSE(html.contains("<div class=\"c\">")) << html.toStdString();
    EXPECT_TRUE(out.contains(" parameters loaded")) << out.toStdString();
    EXPECT_FALSE(out.contains(" 0 parameters loaded")) << out.toStdString();
}

} // namespace
