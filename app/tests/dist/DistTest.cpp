// The program folder is what operators and the start-up code rely on: the
// executable, its libraries beside it or in bin/, and the data folders.
#include <QDir>
#include <QElapsedTimer>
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

// The log page of this start, as far as it is written; empty until the
// logger made it.
QString LogPage()
{
    const QDir logDir(QDir(distDir()).filePath("Log"));
    const QFileInfoList pages = logDir.entryInfoList({"*_log.html"}, QDir::Files, QDir::Time);
    if (pages.isEmpty())
        return QString();
    QFile page(pages.first().filePath());
    if (!page.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(page.readAll());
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
    ASSERT_TRUE(program.waitForStarted(30000));

    // The main window is built and the event loop runs; then the session
    // asks the program to end, and it shuts down in its own order.
    const QString windowBuilt = "-------------------LOG SYSTEM START-------------------------";
    QElapsedTimer waited;
    waited.start();
    while (!LogPage().contains(windowBuilt) && program.state() == QProcess::Running && waited.elapsed() < 60000)
        program.waitForFinished(100);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(LogPage().contains(windowBuilt)) << LogPage().toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000)) << "no hang at shut-down";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(drives.path() + "/c/ekconfig").isDir());
    EXPECT_TRUE(QFileInfo(drives.path() + "/c/ekconfig/parapath.txt").isFile());

    // The shipped definitions and command tables load without a warning:
    // the log page of this start holds no warning or critical entry, Qt's
    // own notes on forms and on the offscreen platform aside.
    const QStringList lines = LogPage().split('\n');
    for (const QString& line : lines) {
        if (!line.contains("<div class=\"w\">") && !line.contains("<div class=\"c\">"))
            continue;
        if (line.contains("QMetaObject::connectSlotsByName") || line.contains("propagateSizeHints"))
            continue;
        ADD_FAILURE() << line.toStdString();
    }
    EXPECT_TRUE(LogPage().contains(" ret:1")) << "the translator installed";
}

} // namespace
