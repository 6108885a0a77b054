#pragma once
// A watcher that a dialog creates to bind its widgets to parameters and to
// hear of changes of the parameters it watches, whoever made them. Always
// held by the shared pointer CreateParamBox returns. GUI thread only: its
// handlers are called there (EkParam.h).
//
// The watcher belongs to the model library; the Bind operations make Qt
// editors and are defined in the widgets library (EkParamBoxBind.cpp), which
// a window links.
#include "EkParamCallbackSet.h"
#include "EkParamMgr.h"

#include <memory>
#include <set>
#include <string>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTableView;

class EkParamBox {
public:
    // Joins the manager's listeners; leaves them on destruction.
    explicit EkParamBox(EkParamMgr* mgr);
    ~EkParamBox();
    EkParamBox(const EkParamBox&) = delete;
    EkParamBox& operator=(const EkParamBox&) = delete;

    // The parameter of that uid in the manager's current box, now watched;
    // null (and nothing watched) when there is none.
    EkParam* AddParam(const std::string& uid);

    // Each makes the editor of its kind on the widget and hands it to the
    // parameter; false (no editor made) when AddParam finds nothing.
    bool BindCheckBox(const std::string& uid, QCheckBox* widget);
    bool BindComboBox(const std::string& uid, QComboBox* widget);
    bool BindDoubleSpinBox(const std::string& uid, QDoubleSpinBox* widget);
    bool BindLineEdit(const std::string& uid, QLineEdit* widget);
    bool BindSlider(const std::string& uid, QSlider* widget);
    bool BindSpinBox(const std::string& uid, QSpinBox* widget);
    // Kinds 1 to 3: the table editors; any other kind gives false, the uid
    // watched all the same.
    bool BindTable(const std::string& uid, QTableView* widget, int kind);

    bool AddHandler(void* receiver, EkParamChangedHandler handler);
    bool RemoveHandler(void* receiver, EkParamChangedHandler handler);

    static void OnParamValueChanged(void* receiver, EkParam* sender, EkVariant oldValue);

    bool IsWatched(const std::string& uid) const { return m_uids.count(uid) != 0; }
    size_t WatchedCount() const { return m_uids.size(); }

private:
    template <typename Editor, typename Widget>
    bool BindEditor(const std::string& uid, Widget* widget);

    EkParamMgr* m_mgr;
    std::set<std::string> m_uids;
    EkCallbackSet<EkParamChangedHandler> m_handlers;
};

std::shared_ptr<EkParamBox> CreateParamBox();
