#pragma once

// What the panel tests share: the panel plug-ins as the host loads them,
// simulated boards behind panelhost's command proxy inside the test process
// (the board simulator's model answers every frame; a test may silence a
// request or empty its reply), topics as the main window publishes them,
// the files beside the program, and the modal boxes and file dialogs the
// panels open, answered from a timer so that no test waits for a hand.

#include "panelhost/CommandProxy.h"
#include "panelhost/IPlugin.h"
#include "panelhost/Publisher.h"
#include "panelhost/QTuple.h"

#include "boardsim/PrinterBoardModel.h"
#include "testsupport/FileDialogAnswer.h"
#include "testsupport/WorkFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPluginLoader>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace paneltest {

using Bytes = std::vector<std::uint8_t>;

inline QString pluginPath(const char* file)
{
    return QString::fromUtf8(VANTREL_DIST_DIR) + "/plugins/" + file + ".so";
}

constexpr const char* kHeat = "heatpanel.120.x64";
constexpr const char* kPower = "powerpanel.120.x64";
constexpr const char* kPulse = "pulsepanel.120.x64";

// Publishes a topic and delivers it, as the main window's publication
// reaches a panel through its event loop; then what the panel posted on
// taking it (a box) runs, as the next round of that loop runs it.
inline void publish(const char* topic, const QTuple& message = QTuple())
{
    Publisher::getInstance()->publish(QString::fromUtf8(topic), message);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

inline QTuple value(const QVariant& v)
{
    return QTuple(v);
}

// Runs deleteLater's deletions now.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- the plug-ins -------------------------------------------------------------

// One plug-in object, made through Qt's plug-in loader and handed its
// metadata as the host hands it; destroyed (with whatever it leaves to the
// event loop) when the object goes, so the next one is new. The library
// stays loaded.
class LoadedPanel {
public:
    explicit LoadedPanel(const char* file, bool handMetaData = true) : m_loader(pluginPath(file))
    {
        m_plugin = qobject_cast<IPlugin*>(m_loader.instance());
        if (m_plugin != nullptr && handMetaData)
            m_plugin->setMetaData(m_loader.metaData().value("MetaData").toObject());
    }
    ~LoadedPanel()
    {
        delete m_plugin.data();
        flushDeletes();
    }
    LoadedPanel(const LoadedPanel&) = delete;
    LoadedPanel& operator=(const LoadedPanel&) = delete;

    bool ok() const { return !m_plugin.isNull(); }
    std::string error() const { return m_loader.errorString().toStdString(); }
    IPlugin* plugin() const { return m_plugin.data(); }
    QWidget* widget() const { return m_plugin.isNull() ? nullptr : m_plugin->widget(); }
    template <class T>
    T* child(const char* name) const
    {
        return widget() == nullptr ? nullptr : widget()->findChild<T*>(QString::fromUtf8(name));
    }

private:
    QPluginLoader m_loader;
    QPointer<IPlugin> m_plugin;
};

// ---- files beside the program -------------------------------------------------

// A file under the program's folder ("pluginconfig/vol.json"), removed when
// the object goes. The test programs of this folder run their cases one at a
// time (a resource lock), so no two cases share the file.
class AppFile {
public:
    explicit AppFile(const QString& relative) : m_path(QCoreApplication::applicationDirPath() + "/" + relative)
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QFile::remove(m_path);
    }
    ~AppFile() { QFile::remove(m_path); }
    AppFile(const AppFile&) = delete;
    AppFile& operator=(const AppFile&) = delete;

    void write(const QByteArray& bytes) const
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray read() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool exists() const { return QFile::exists(m_path); }
    void remove() const { QFile::remove(m_path); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// ---- boards behind the proxy --------------------------------------------------

struct Request {
    int board;
    std::uint16_t cmd;
    std::uint16_t key;
    Bytes payload;
    Bytes frame;
};

// Simulated boards behind the command proxy: board order i is answered by
// model i; an order without a model fails as the command sender fails for a
// board it has no link to. The functions are the proxy's while the object
// lives.
class ModelBoards {
public:
    static constexpr unsigned kNoBoard = 99;
    static constexpr unsigned kNoReply = 88;

    explicit ModelBoards(int count)
    {
        for (int i = 0; i < count; ++i)
            m_models.push_back(std::make_unique<testkit::PrinterBoardModel>());
        setSendCmdNoResend([this](unsigned int* err, unsigned int board, char* data, int len) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            Request r;
            r.board = int(board);
            r.frame.assign(bytes, bytes + len);
            r.cmd = len >= 4 ? std::uint16_t(bytes[2] | (bytes[3] << 8)) : 0;
            r.key = len >= 22 ? std::uint16_t(bytes[20] | (bytes[21] << 8)) : 0;
            if (len > 24)
                r.payload.assign(bytes + 24, bytes + len);
            m_requests.push_back(r);
            if (board >= m_models.size()) {
                *err = kNoBoard;
                return false;
            }
            return true;
        });
        setRecvCmdNoResend([this](unsigned int* err, unsigned int board, char* buf, int* recvLen, int bufSize) {
            *recvLen = 0;
            const Request& r = m_requests.back();
            if (board >= m_models.size() || int(board) != r.board) {
                *err = kNoBoard;
                return false;
            }
            if (matches(m_silent, r)) {
                *err = kNoReply;
                return false;
            }
            Bytes frame = r.frame;
            if (m_mangle)
                m_mangle(r, frame);
            Bytes reply = m_models[board]->handleFrame(frame);
            if (reply.empty()) {
                *err = kNoReply;
                return false;
            }
            // Header and item head only: a reply without payload.
            if (matches(m_empty, r))
                reply.resize(24);
            const int n = std::min<int>(int(reply.size()), bufSize);
            std::memcpy(buf, reply.data(), std::size_t(n));
            *recvLen = n;
            return true;
        });
    }
    ~ModelBoards()
    {
        setSendCmdNoResend({});
        setRecvCmdNoResend({});
        for (const auto& m : m_models)
            EXPECT_TRUE(m->violations().empty()) << m->violations().front();
    }
    ModelBoards(const ModelBoards&) = delete;
    ModelBoards& operator=(const ModelBoards&) = delete;

    testkit::PrinterBoardModel& board(int i) { return *m_models.at(std::size_t(i)); }
    testkit::SimPanelDevice device(int i) { return board(i).panelDevice(); }
    void setDevice(int i, const testkit::SimPanelDevice& d) { board(i).setPanelDevice(d); }

    // Requests of this board, command and key get no reply; key -1: any key.
    void silence(int board, std::uint16_t cmd, int key = -1) { m_silent.insert({board, cmd, key}); }
    // Requests of this board, command and key are answered without payload.
    void emptyReply(int board, std::uint16_t cmd, int key = -1) { m_empty.insert({board, cmd, key}); }
    // Changes a frame on its way to the board (a bit flipped in transit).
    void mangle(std::function<void(const Request&, Bytes& frame)> change) { m_mangle = std::move(change); }
    void clearFaults()
    {
        m_silent.clear();
        m_empty.clear();
        m_mangle = nullptr;
    }

    const std::vector<Request>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // (board, key) of every request of the command, in order.
    std::vector<std::pair<int, int>> keys(std::uint16_t cmd) const
    {
        std::vector<std::pair<int, int>> out;
        for (const Request& r : m_requests)
            if (r.cmd == cmd)
                out.emplace_back(r.board, r.key);
        return out;
    }
    std::vector<int> keysOf(int board, std::uint16_t cmd) const
    {
        std::vector<int> out;
        for (const Request& r : m_requests)
            if (r.cmd == cmd && r.board == board)
                out.push_back(r.key);
        return out;
    }

private:
    using Rule = std::tuple<int, std::uint16_t, int>;
    static bool matches(const std::set<Rule>& rules, const Request& r)
    {
        return rules.count({r.board, r.cmd, int(r.key)}) != 0 || rules.count({r.board, r.cmd, -1}) != 0;
    }

    std::vector<std::unique_ptr<testkit::PrinterBoardModel>> m_models;
    std::vector<Request> m_requests;
    std::set<Rule> m_silent;
    std::set<Rule> m_empty;
    std::function<void(const Request&, Bytes&)> m_mangle;
};

// ---- modal windows ------------------------------------------------------------

struct Box {
    std::string title;
    std::string text;
    QWidget* parent;
    QMessageBox::Icon icon;
    int buttons;
};

// Answers every message box that shows while it lives with its OK button
// and keeps what it showed.
class BoxWatcher {
public:
    BoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // An answered box hides at once, so it is taken once.
                if (box == nullptr || !box->isVisible())
                    continue;
                m_boxes.push_back(Box{box->windowTitle().toStdString(), box->text().toStdString(),
                                      box->parentWidget(), box->icon(), int(box->buttons().size())});
                box->accept();
            }
        });
        m_timer.start(5);
    }
    const std::vector<Box>& boxes() const { return m_boxes; }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Box& b : m_boxes)
            out.push_back(b.text);
        return out;
    }
    void clear() { m_boxes.clear(); }

private:
    QTimer m_timer;
    std::vector<Box> m_boxes;
};

// Answers the file dialogs that show while it lives: with `choose` when it
// is set, else by cancelling; keeps their titles and start folders. A dialog
// that does not take its answer is closed at once and the case fails with
// what the dialog held, so no case waits on a dialog.
class FileDialogAnswer {
public:
    explicit FileDialogAnswer(QString choose = QString()) : m_choose(std::move(choose))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            m_titles.push_back(dialog->windowTitle());
            m_folders.push_back(dialog->directory().absolutePath());
            m_filters.push_back(dialog->nameFilters().join(";;"));
            const std::string refused =
                testsupport::AnswerFileDialog(dialog, m_choose.isEmpty() ? QStringList() : QStringList{m_choose});
            if (!refused.empty())
                ADD_FAILURE() << refused;
        });
        m_timer.start(5);
    }
    void choose(const QString& path) { m_choose = path; }
    const std::vector<QString>& titles() const { return m_titles; }
    const std::vector<QString>& folders() const { return m_folders; }
    const std::vector<QString>& filters() const { return m_filters; }

private:
    QTimer m_timer;
    QString m_choose;
    std::vector<QString> m_titles;
    std::vector<QString> m_folders;
    std::vector<QString> m_filters;
};

} // namespace paneltest
