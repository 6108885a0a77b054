// Both builds of panelhost, wirecodec and pulsepanel in one process: the
// earlier ones (no build suffix) and the current ones. Each case loads both
// builds with dlopen in a given order and mode (RTLD_LOCAL or RTLD_GLOBAL),
// then a probe compiled against each build checks that its references land
// in its own build's files, that each build keeps its own command proxy,
// frame identity, publisher and behaviour (the earlier temperature class,
// the earlier waveform panel's name, the earlier loader's unloading), and
// that each host takes only the panel built against it.
//
// This program links neither build. A library loaded with RTLD_GLOBAL stays
// in the process, so every case runs in a child process of its own.

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDist = VANTREL_DIST_DIR;

struct BuildFiles {
    const char* what;
    const char* panelhost;  // in the program folder
    const char* wirecodec;  // in the program folder
    const char* pulsepanel; // in its "plugins" folder
    const char* probe;      // the probe compiled against this build
    const char* probeBuild; // what the probe says it was compiled against
};

const BuildFiles kCurrent{"current", "panelhost.120.x64.so", "wirecodec.120.x64.so", "pulsepanel.120.x64.so",
                          SIDE_PROBE_CURRENT, "120.x64"};
const BuildFiles kEarlier{"earlier", "panelhost.so", "wirecodec.so", "pulsepanel.so", SIDE_PROBE_EARLIER, "earlier"};

// Failures found in the child, written to the parent one per line as they
// are found, so that a child that dies still tells how far it came.
class Checks {
public:
    explicit Checks(int fd) : m_fd(fd) {}
    void expect(bool ok, const std::string& what)
    {
        if (!ok)
            send(what + "\n");
    }
    void eq(const std::string& have, const std::string& want, const std::string& what)
    {
        if (have != want)
            send(what + ": got \"" + have + "\", want \"" + want + "\"\n");
    }
    void eq(long long have, long long want, const std::string& what)
    {
        eq(std::to_string(have), std::to_string(want), what);
    }
    void send(const std::string& line)
    {
        const char* p = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t n = write(m_fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            p += n;
            left -= std::size_t(n);
        }
    }

private:
    int m_fd;
};

// The probe's C functions (SideBySideProbe.cpp).
struct ProbeApi {
    const char* (*build)();
    const void* (*symbol)(const char*);
    void (*attachBoard)();
    int (*frames)();
    const char* (*lastHeaderId)();
    void (*setHeaderId)(char, char);
    const char* (*temperature)();
    const char* (*load)(const char*);
    QWidget* (*panel)();
    const char* (*pluginName)();
    int (*takes)(QObject*);
    const char* (*unload)();
    void (*publishBoardCount)(int);
};

struct Side {
    const BuildFiles* files = nullptr;
    void* panelhost = nullptr;
    void* wirecodec = nullptr;
    void* probe = nullptr;
    ProbeApi api{};

    std::string pulsepanelPath() const { return kDist + "/plugins/" + files->pulsepanel; }
};

template <class F>
bool resolve(void* handle, const char* name, F& fn, Checks& c)
{
    fn = reinterpret_cast<F>(dlsym(handle, name));
    c.expect(fn != nullptr, std::string("probe function ") + name + " missing");
    return fn != nullptr;
}

bool open(Side& side, const BuildFiles& files, int mode, Checks& c)
{
    side.files = &files;
    auto load = [&](const std::string& path) {
        void* h = dlopen(path.c_str(), RTLD_NOW | mode);
        const char* err = h == nullptr ? dlerror() : nullptr;
        c.expect(h != nullptr, "dlopen " + path + ": " + (err != nullptr ? err : ""));
        return h;
    };
    side.panelhost = load(kDist + "/" + files.panelhost);
    side.wirecodec = load(kDist + "/" + files.wirecodec);
    side.probe = load(files.probe);
    if (side.panelhost == nullptr || side.wirecodec == nullptr || side.probe == nullptr)
        return false;
    ProbeApi& a = side.api;
    void* h = side.probe;
    return resolve(h, "probe_build", a.build, c) && resolve(h, "probe_symbol", a.symbol, c)
        && resolve(h, "probe_attach_board", a.attachBoard, c) && resolve(h, "probe_frames", a.frames, c)
        && resolve(h, "probe_last_header_id", a.lastHeaderId, c) && resolve(h, "probe_set_header_id", a.setHeaderId, c)
        && resolve(h, "probe_temperature", a.temperature, c) && resolve(h, "probe_load", a.load, c)
        && resolve(h, "probe_panel", a.panel, c) && resolve(h, "probe_plugin_name", a.pluginName, c)
        && resolve(h, "probe_takes", a.takes, c) && resolve(h, "probe_unload", a.unload, c)
        && resolve(h, "probe_publish_board_count", a.publishBoardCount, c);
}

// The file (without folder) that holds an address.
std::string fileOf(const void* address)
{
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "?";
    const std::string path = info.dli_fname;
    return path.substr(path.find_last_of('/') + 1);
}

// The application's own term map names the earlier panel.
class PanelTerms : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (std::strcmp(context, "WaveOptionPanelHost") == 0 && std::strcmp(source, "pulse panel") == 0)
            return QStringLiteral("Waveform (test)");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

int boardItems(QWidget* panel)
{
    auto* box = panel == nullptr ? nullptr : panel->findChild<QComboBox*>("boardIndexboBox");
    return box == nullptr ? -1 : box->count();
}

// Every widget of a panel's form: class, object name and text, sorted.
std::string form(QWidget* panel)
{
    if (panel == nullptr)
        return "no panel";
    std::vector<std::string> rows;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(w))
            text = button->text();
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            text = box->title();
        rows.push_back(std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " "
                       + text.toStdString());
    }
    std::sort(rows.begin(), rows.end());
    std::ostringstream out;
    out << panel->width() << 'x' << panel->height();
    for (const std::string& r : rows)
        out << " | " << r;
    return out.str();
}

struct Variant {
    const char* what;
    bool earlierFirst;
    int firstMode;
    int secondMode;
};

void sideBySide(const Variant& v, Checks& c)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char arg0[] = "test_side_by_side";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);

    Side cur;
    Side early;
    const bool opened = v.earlierFirst
        ? open(early, kEarlier, v.firstMode, c) && open(cur, kCurrent, v.secondMode, c)
        : open(cur, kCurrent, v.firstMode, c) && open(early, kEarlier, v.secondMode, c);
    if (!opened)
        return;

    // Each probe's references land in its own build's files.
    for (Side* s : {&cur, &early}) {
        const std::string who = std::string(s->files->what) + " probe: ";
        c.eq(s->api.build(), s->files->probeBuild, who + "compiled against");
        c.eq(fileOf(s->api.symbol("IPlugin::staticMetaObject")), s->files->panelhost, who + "IPlugin's meta object");
        c.eq(fileOf(s->api.symbol("setSendCmdNoResend")), s->files->panelhost, who + "the command proxy");
        c.eq(fileOf(s->api.symbol("wirecodec::setTag")), s->files->wirecodec, who + "the frame globals");
        c.eq(fileOf(s->api.symbol("Temperature::readTemperature")), s->files->wirecodec, who + "the temperature class");
    }
    c.expect(cur.api.symbol("Publisher") != early.api.symbol("Publisher"), "each build has its own publisher");

    // The earlier builds lack what came later.
    const struct {
        void* Side::*library;
        const char* symbol;
    } later[] = {
        {&Side::panelhost, "_ZN7IPlugin16GetParaJsonValueEv"},
        {&Side::panelhost, "_ZN15PanelHostLoader17ExportPluginsJsonEv"},
        {&Side::wirecodec, "_ZN9wirecodec11Temperature21readTemperatureEanbleEj"},
    };
    for (const auto& l : later) {
        c.expect(dlsym(cur.*l.library, l.symbol) != nullptr, std::string("current build has ") + l.symbol);
        c.expect(dlsym(early.*l.library, l.symbol) == nullptr, std::string("earlier build lacks ") + l.symbol);
    }

    // Each build has its own command proxy: a board registered with the
    // current one is not reached through the earlier one.
    cur.api.attachBoard();
    c.eq(early.api.temperature(), "temp=0 0x0 0 dest=0 0x0 0", "earlier temperatures with no board of its own");
    c.eq(cur.api.frames(), 0, "frames the earlier build sent to the current proxy's board");
    early.api.attachBoard();

    // Each build has its own frame identity and temperature class.
    cur.api.setHeaderId('C', 'C');
    early.api.setHeaderId('E', 'E');
    c.eq(cur.api.temperature(), "temp=1 4x2 -200 dest=1 4x2 -200", "current temperatures");
    c.eq(cur.api.lastHeaderId(), "CC", "current frame identity");
    c.eq(early.api.temperature(), "temp=1 4x2 65336 dest=1 9x3 65336", "earlier temperatures");
    c.eq(early.api.lastHeaderId(), "EE", "earlier frame identity");
    c.eq(cur.api.frames(), 2, "frames of the current build");
    c.eq(early.api.frames(), 2, "frames of the earlier build");

    // Each host takes the panel built against it; a panel's construction
    // sets the frame identity of its own build's wirecodec only.
    PanelTerms terms;
    app.installTranslator(&terms);
    c.eq(cur.api.load(cur.pulsepanelPath().c_str()), "loaded=1 added=1 keys=[PulsePanel] prop=PulsePanel",
         "current host, current panel");
    early.api.temperature();
    c.eq(early.api.lastHeaderId(), "EE", "earlier frame identity after the current panel was built");
    cur.api.temperature();
    c.eq(cur.api.lastHeaderId(), "EK", "current frame identity after the current panel was built");
    c.eq(early.api.load(early.pulsepanelPath().c_str()), "loaded=1 added=1 keys=[Waveform (test)] prop=PulsePanel",
         "earlier host, earlier panel: keyed by its translated name");
    early.api.temperature();
    c.eq(early.api.lastHeaderId(), "EK", "earlier frame identity after the earlier panel was built");
    app.removeTranslator(&terms);
    c.eq(early.api.pluginName(), "pulse panel", "earlier panel's name without a translation");
    c.eq(cur.api.pluginName(), "PulsePanel", "current panel's name");

    // ...and neither takes the other's.
    QObject* curRoot = QPluginLoader(QString::fromStdString(cur.pulsepanelPath())).instance();
    QObject* earlyRoot = QPluginLoader(QString::fromStdString(early.pulsepanelPath())).instance();
    c.expect(curRoot != nullptr && earlyRoot != nullptr && curRoot != earlyRoot, "two panel objects");
    if (curRoot == nullptr || earlyRoot == nullptr)
        return;
    c.eq(cur.api.takes(curRoot), 1, "current host takes the current panel");
    c.eq(cur.api.takes(earlyRoot), 0, "current host takes the earlier panel");
    c.eq(early.api.takes(earlyRoot), 1, "earlier host takes the earlier panel");
    c.eq(early.api.takes(curRoot), 0, "earlier host takes the current panel");
    c.expect(earlyRoot->metaObject()->superClass() == early.api.symbol("IPlugin::staticMetaObject"),
             "the earlier panel derives from the earlier IPlugin");

    // Each panel hears only its own build's publisher.
    cur.api.publishBoardCount(3);
    QCoreApplication::sendPostedEvents();
    c.eq(boardItems(cur.api.panel()), 3, "boards of the current panel after the current publication");
    c.eq(boardItems(early.api.panel()), 0, "boards of the earlier panel after the current publication");
    early.api.publishBoardCount(2);
    QCoreApplication::sendPostedEvents();
    c.eq(boardItems(early.api.panel()), 2, "boards of the earlier panel after the earlier publication");
    c.eq(boardItems(cur.api.panel()), 3, "boards of the current panel after the earlier publication");

    c.eq(form(early.api.panel()), form(cur.api.panel()), "the earlier panel's form");

    // The current loader leaves a panel that loadPlugin loaded alone; the
    // earlier one deletes every plug-in object and keeps its library.
    c.eq(cur.api.unload(), "alive=1 keys=[PulsePanel]", "current unloadAllPlugin");
    c.eq(early.api.unload(), "alive=0 keys=[]", "earlier unloadAllPlugin");
    c.expect(QPluginLoader(QString::fromStdString(early.pulsepanelPath())).isLoaded(),
             "the earlier panel's library stays loaded");
}

// Runs the case in a child process and reports its failures here.
void runInChild(const Variant& v)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1) << std::strerror(errno);
    if (child == 0) {
        close(fds[0]);
        Checks c(fds[1]);
        sideBySide(v, c);
        c.send("done\n");
        // Leave without the parent's exit handlers (the test runner's).
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = poll(&pfd, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        report.append(buf, std::size_t(n));
    }
    close(fds[0]);
    if (timedOut)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::istringstream lines(report);
    std::string line;
    bool done = false;
    while (std::getline(lines, line)) {
        if (line == "done")
            done = true;
        else
            ADD_FAILURE() << line;
    }
    EXPECT_FALSE(timedOut) << "the child did not finish in time";
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the child died of signal " << WTERMSIG(status);
    else
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's exit status (a sanitizer report goes to stderr)";
    EXPECT_TRUE(done) << "the child stopped before the end of the case";
}

void PrintTo(const Variant& v, std::ostream* out)
{
    *out << v.what;
}

class SideBySide : public ::testing::TestWithParam<Variant> {};

TEST_P(SideBySide, EachBuildKeepsItsOwnCodeStateAndBehaviour)
{
    runInChild(GetParam());
}

const Variant kVariants[] = {
    {"BothLocalCurrentFirst", false, RTLD_LOCAL, RTLD_LOCAL},
    {"BothLocalEarlierFirst", true, RTLD_LOCAL, RTLD_LOCAL},
    {"BothGlobalCurrentFirst", false, RTLD_GLOBAL, RTLD_GLOBAL},
    {"BothGlobalEarlierFirst", true, RTLD_GLOBAL, RTLD_GLOBAL},
    {"EarlierGlobalCurrentLocal", true, RTLD_GLOBAL, RTLD_LOCAL},
    {"CurrentGlobalEarlierLocal", false, RTLD_GLOBAL, RTLD_LOCAL},
};

INSTANTIATE_TEST_SUITE_P(LoadOrders, SideBySide, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.what); });

} // namespace
