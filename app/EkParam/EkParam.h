#pragma once
// One parameter of the console: a printer setting, a run-time value shared
// between windows, or a debug switch. The parameter manager owns them all.
//
// Threads. The GUI thread is the thread of the application object; it owns
// the editors bound to a parameter and the observers that hear of its changes
// (the manager, and through it the parameter boxes and their dialogs).
// - The value may be read on any thread (GetValue; the accessors by key): the
//   model lock makes every read see a whole value.
// - SetValue and SetValueQuiet may run on any thread. The value is stored at
//   once: when the call returns, every thread reads the new value.
//   On the GUI thread everything that follows runs before the call returns,
//   in the documented order (editors but the sender, then the observers).
//   On any other thread nothing that follows runs there: no editor and no
//   observer is touched by the worker. SetValue hands the editors' refresh
//   and the observers' calls (with the old value) to the GUI thread as one
//   queued call; SetValueQuiet, and UpdateWidgets called off the GUI thread,
//   hand over only the editors' refresh. A handed-over refresh shows the
//   value the parameter holds when it runs, so a later change made on the
//   GUI thread is never overwritten by an older one, and quick successive
//   quiet sets may be shown as one. A parameter destroyed before the queued
//   call runs is simply skipped.
//   A parameter that never had an editor or an observer (the temporary
//   parameters) hands nothing over.
// - Without an application object there is no GUI thread to hand work to:
//   every call runs entirely where it is made.
// - AddWidget, AddObserver and RemoveObserver belong to the GUI thread (or
//   to the code that builds a parameter before it is shared).
#include "EkParamCallbackSet.h"

#include <QMetaType>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EkParam;
class EkParamWidget;
class EkParamMgr;

// The name change handlers use for the old value, so that Qt slots can take it.
using EkVariant = QVariant;

// (receiver, changed parameter, old value, box index of the parameter)
using EkParamObserver = void (*)(void* receiver, EkParam* sender, EkVariant oldValue, int32_t box);

// One choice of a choice list.
struct EkParamOption {
    int32_t Value = 0;
    std::string Title;
    std::string Remark;
};

// The parameters of one box by uid, and every box by number.
using EkParamMap = std::map<std::string, std::unique_ptr<EkParam>>;
using EkParamBoxMap = std::map<int32_t, EkParamMap>;

class EkParam {
public:
    EkParam();
    EkParam(const std::string& uid, const std::string& title, const std::string& remark, const QVariant& value);
    EkParam(const std::string& uid, const std::string& title, const std::string& remark, const QVariant& value,
            const QVariant& minValue, const QVariant& maxValue);
    // Copies the definition and the value; box index, editors and observers
    // start afresh.
    EkParam(const EkParam& other);
    EkParam& operator=(const EkParam&) = delete;
    virtual ~EkParam();

    // The normal way to change a value. Editors pass themselves as sender and
    // are not refreshed by their own write.
    void SetValue(const QVariant& value, EkParamWidget* sender = nullptr);
    // Changes the value and refreshes every editor, telling no observer.
    void SetValueQuiet(const QVariant& value);
    // Shows a value in every editor but one; off the GUI thread the refresh
    // is handed over (see above) and shows the value held when it runs.
    void UpdateWidgets(const QVariant& value, const EkParamWidget* except);
    // Binds an editor and takes ownership of it (GUI thread).
    void AddWidget(std::unique_ptr<EkParamWidget> widget);

    bool AddObserver(void* receiver, EkParamObserver observer);
    bool RemoveObserver(void* receiver, EkParamObserver observer);

    static QVariant ValueFromString(int type, const std::string& text);
    static std::string ValueToString(const QVariant& value, int* type);

    // A copy of the current value; safe from any thread.
    QVariant GetValue() const;
    const std::string& GetUid() const { return m_uid; }
    size_t WidgetCount() const { return m_widgets.size(); }
    EkParamWidget* WidgetAt(size_t index) const { return m_widgets[index].get(); }
    size_t ObserverCount() const { return m_observers.Size(); }

    // The one lock of the parameter model: it guards every parameter value and
    // the manager's maps. It is held only around map and value operations,
    // never while editors, observers or listeners run.
    static std::mutex& ModelLock();

    // Definition fields: read by every client, written by the manager and the
    // definitions loader.
    int32_t m_boxIndex = 0;
    std::string m_uid;
    std::string Title;
    std::string Remark;

private:
    // Read through GetValue: the model lock guards it.
    QVariant m_value;

public:
    QVariant m_minValue;
    QVariant m_maxValue;
    std::string TableHeaderColumnText;
    std::string TableHeaderRowText;
    std::vector<std::string> TableHeaderColumnTextList;
    std::vector<std::string> TableHeaderRowTextList;
    std::string DataType;
    int32_t m_columnCount = 0;
    int32_t m_rowCount = 0;
    bool ReadOnly = false;
    bool ReverseStatus = true;
    std::vector<EkParamOption> Options;
    int32_t m_dataTypeCode = 2;
    int32_t m_displayDecimals = 1;
    // The value type its definition gives (QMetaType id; 0 for a parameter
    // made without one, such as a temporary value). Editors write the type
    // of their widget (a double spin box a double, a line edit its text), so
    // what a value means on the wire is read from here, not from the value.
    int32_t m_definedType = 0;

private:
    friend class EkParamMgr;

    // With ModelLock held: stores the value unless it equals the current one;
    // on a change the previous value goes to *old.
    bool StoreValueLocked(const QVariant& value, QVariant* old);
    // Without the lock: what follows a stored change, on the GUI thread or
    // handed to it.
    void NotifyChanged(const QVariant& value, const QVariant& old, EkParamWidget* sender);
    // Runs `call` on the GUI thread later, unless this parameter is gone.
    template <typename Call>
    void HandToGuiThread(Call call);

    std::vector<std::unique_ptr<EkParamWidget>> m_widgets;
    EkCallbackSet<EkParamObserver> m_observers;
    // Set once an editor or an observer is added, never cleared: a worker
    // reads them instead of the lists, which only the GUI thread touches.
    std::atomic<bool> m_hasEditors{false};
    std::atomic<bool> m_hasObservers{false};
    // A handed-over editor refresh is waiting to run.
    std::atomic<bool> m_refreshQueued{false};
    // Expires with the parameter: a queued call checks it before it runs.
    std::shared_ptr<const char> m_lifetime = std::make_shared<const char>('\0');
};
