/*
 * Shows array parameters in a table view and writes the operator's edits back, for three layouts:
 * ink names four to a row, one row of hundredths, and a grid of typed elements. Each editor keeps
 * its own cell table and gives the model a pointer to it. Bind loads the table, creates the model
 * and lets InstallModel connect dataChanged, after which an edit leads to a write of the whole
 * array. The opposite path, ShowValue, refills the table without dataChanged. The first two
 * editors also watch the head count, which decides how many rows or columns are visible.
 */
#include "EkParamTableWidget.h"

#include "EkInkTable.h"
#include "EkItemDelegate.h"
#include "EkMatrixModel.h"
#include "EkParamAccess.h"
#include "EkParamBox.h"

#include <QByteArray>
#include <QHeaderView>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

const char kHeadSel[] = "print.head.sel";
const char kHeadCount[] = "curr.board.head.count";
// Shared by the three table editors; the single-widget editors use 1 to 4, 6 and 7.
constexpr int kTableKind = 5;

QStringList ToQStringList(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts)
        list << QString::fromStdString(text);
    return list;
}

// The parameter's header texts, each only when given.
template <typename Model>
void SetUpHeaders(Model* model, const EkParam& param)
{
    if (!param.TableHeaderColumnText.empty())
        model->setHorizontalHeaderText(QString::fromStdString(param.TableHeaderColumnText));
    if (!param.TableHeaderColumnTextList.empty())
        model->setHorizontalHeaderTexts(ToQStringList(param.TableHeaderColumnTextList));
    if (!param.TableHeaderRowText.empty())
        model->setVerticalHeaderText(QString::fromStdString(param.TableHeaderRowText));
    if (!param.TableHeaderRowTextList.empty())
        model->setVerticalHeaderTexts(ToQStringList(param.TableHeaderRowTextList));
}

int HeadCount()
{
    // A count of 0 or below is raised to 1, so at least the first row or column stays visible.
    return std::max(1, GetParamInt(kHeadCount));
}

// Reshaping announces itself with the layout signals only: dataChanged would
// be taken for an operator's edit and written back.
template <typename Model, typename Change>
void Reshape(Model* model, Change change)
{
    // Without a model the change still runs, which lets Bind fill a table before it creates the
    // model.
    if (model != nullptr)
        emit model->layoutAboutToBeChanged();
    change();
    if (model != nullptr)
        emit model->layoutChanged();
}

}  // namespace

// ---- shared ----

struct EkParamWidgetTable::Base {
    // Guarded, because a window may delete its view while the editor lives on; it then reads as
    // null and Ready fails.
    QPointer<QTableView> view;
    std::shared_ptr<EkParamBox> box;
};

EkParamWidgetTable::EkParamWidgetTable(QWidget* view) : EkParamWidget(kTableKind), b(new Base)
{
    // A widget that is no table view gives null here, and Bind then does nothing.
    b->view = qobject_cast<QTableView*>(view);
}

EkParamWidgetTable::~EkParamWidgetTable()
{
    // The box was given a raw pointer to this editor, so the handler has to go before the editor
    // does. The box is null when Bind never reached Watch.
    if (b->box)
        b->box->RemoveHandler(this, &EkParamWidgetTable::WatchedChanged);
    b.reset();
}

QTableView* EkParamWidgetTable::View() const
{
    return b->view.data();
}

bool EkParamWidgetTable::Ready() const
{
    return !b->view.isNull() && m_param != nullptr;
}

// Call only when Ready holds. The view takes no ownership of model or delegate, so callers create
// both with the view as parent. dataChanged is connected last, so nothing signalled during the
// installation is written back; a null delegate leaves the view's own in place.
void EkParamWidgetTable::InstallModel(QAbstractItemModel* model, QAbstractItemDelegate* delegate)
{
    b->view->setModel(model);
    if (delegate != nullptr)
        b->view->setItemDelegate(delegate);
    emit model->layoutChanged();
    connect(model, &QAbstractItemModel::dataChanged, this, &EkParamWidgetTable::on_TableView_dataChanged);
}

// The watched parameters sit in a box of this editor's own, so its one handler serves for all the
// uids given.
void EkParamWidgetTable::Watch(std::initializer_list<const char*> uids)
{
    b->box = CreateParamBox();
    for (const char* uid : uids)
        b->box->AddParam(uid);
    b->box->AddHandler(this, &EkParamWidgetTable::WatchedChanged);
}

// Does nothing by default, for an editor that watches no parameters; the ink and the hundredths
// editor override it.
void EkParamWidgetTable::OnWatchedChanged(EkParam*, EkVariant) {}

// A static function, since the box calls back with a plain pointer: receiver is the editor that
// Watch registered, and the virtual call leads on to its kind.
void EkParamWidgetTable::WatchedChanged(void* receiver, EkParam* sender, EkVariant oldValue)
{
    static_cast<EkParamWidgetTable*>(receiver)->OnWatchedChanged(sender, oldValue);
}

// ---- ink colours ----

struct EkParamWidgetTableColor::Private {
    QPointer<QStringMatrixModel> model;
    // One ink id per cell, row after row. This is the copy that edits are merged into and that is
    // written back.
    std::vector<uint8_t> bytes;
    // Starts as one empty row, not as an empty table. The model gets the address of this vector,
    // so it is refilled in place and never replaced by another object.
    std::vector<std::vector<std::string>> names{1};
};

EkParamWidgetTableColor::EkParamWidgetTableColor(QWidget* view) : EkParamWidgetTable(view), d(new Private) {}

EkParamWidgetTableColor::~EkParamWidgetTableColor() = default;

void EkParamWidgetTableColor::Bind()
{
    if (!Ready())
        return;
    d->bytes = GetParamByteArray(m_param->GetUid().c_str());
    // Fills the names before the model is created over them.
    RebuildTable();
    d->model = new QStringMatrixModel(&d->names, View());
    SetUpHeaders(d->model.data(), *m_param);
    if (m_param->ReadOnly)
        View()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    InstallModel(d->model, new ColorItemDelegate(View()));
    // The rows hidden before the view had the model did not stick.
    RebuildTable();
    Watch({kHeadSel, kHeadCount});
}

void EkParamWidgetTableColor::RebuildTable()
{
    // Fewer than two full rows are not taken as a table; the names and the hidden rows stay as
    // they were.
    if (d->bytes.size() < 8)
        return;
    Reshape(d->model.data(), [this] {
        d->names.clear();
        for (size_t i = 0; i < d->bytes.size(); ++i) {
            // A new row begins at every fourth byte, so 8 bytes give two rows and 10 bytes give
            // rows of 4, 4 and 2.
            if (i % 4 == 0)
                d->names.emplace_back();
            d->names.back().push_back(GetInkName(d->bytes[i]));
        }
    });
    QTableView* view = View();
    if (view == nullptr)
        return;
    // Set after the layout signal, so that every row the view now has takes it.
    const size_t shown = static_cast<size_t>(HeadCount());
    // Rows are hidden or shown again on each pass: with 8 bytes and a head count of 1, row 0 is
    // visible and row 1 hidden, and a count of 2 brings row 1 back.
    for (size_t r = 0; r < d->names.size(); ++r)
        view->setRowHidden(static_cast<int>(r), r >= shown);
}

// The argument is not used; the bytes are read afresh by the parameter's uid.
void EkParamWidgetTableColor::ShowValue(const QVariant&)
{
    if (!Ready())
        return;
    d->bytes = GetParamByteArray(m_param->GetUid().c_str());
    RebuildTable();
}

void EkParamWidgetTableColor::on_TableView_dataChanged(const QModelIndex&, const QModelIndex&, const QVector<int>&)
{
    if (!Ready())
        return;
    // Walks the names in the order RebuildTable laid them out, so the running index meets the byte
    // each name came from. Hidden rows are included, and the array keeps its length.
    size_t i = 0;
    for (const auto& row : d->names) {
        for (const std::string& name : row) {
            if (i >= d->bytes.size())
                break;
            d->bytes[i++] = GetInkIdByName(name);
        }
    }
    SetParamBytes(m_param->GetUid().c_str(), d->bytes);
}

// Serves both watched parameters. The bytes are not read again; the table is rebuilt from the copy
// at hand, with the current head count for the visible rows.
void EkParamWidgetTableColor::on_paramHeadSelChanged(EkParam*, EkVariant)
{
    if (Ready())
        RebuildTable();
}

void EkParamWidgetTableColor::OnWatchedChanged(EkParam* sender, EkVariant oldValue)
{
    on_paramHeadSelChanged(sender, oldValue);
}

// ---- one row of hundredths ----

struct EkParamWidgetTableDouble::Private {
    QPointer<QFloatIntMatrixModel> model;
    // One row, which the code reaches through front(), so the outer vector must never become
    // empty. Cells hold the stored integers; scaling them for display is not done in this editor.
    std::vector<std::vector<int>> table{1};
};

EkParamWidgetTableDouble::EkParamWidgetTableDouble(QWidget* view) : EkParamWidgetTable(view), d(new Private) {}

EkParamWidgetTableDouble::~EkParamWidgetTableDouble() = default;

void EkParamWidgetTableDouble::Bind()
{
    if (!Ready())
        return;
    const std::vector<int32_t> elements = GetParamInt32Array(m_param->GetUid().c_str());
    std::vector<int>& row = d->table.front();
    row.assign(elements.begin(), elements.end());
    // The model starts with at least two columns, padded with 0 when the value is shorter.
    if (row.size() < 2)
        row.resize(2, 0);
    d->model = new QFloatIntMatrixModel(&d->table, View());
    SetUpHeaders(d->model.data(), *m_param);
    if (m_param->ReadOnly)
        View()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    InstallModel(d->model, new DoubleItemDelegate(View()));
    // Registered last, when the model that a head count change works on is in place.
    Watch({kHeadCount});
}

// Reads the array by uid and ignores the argument, which is why on_paramHeadSelChanged can call it
// with the value of another parameter.
void EkParamWidgetTableDouble::ShowValue(const QVariant&)
{
    if (!Ready())
        return;
    const int shown = HeadCount();
    Reshape(d->model.data(), [this, shown] {
        const std::vector<int32_t> elements = GetParamInt32Array(m_param->GetUid().c_str());
        std::vector<int>& row = d->table.front();
        row.assign(elements.begin(), elements.end());
        // The model learns a new width only from a row lengthened to the
        // head count; a longer value keeps the width the model has.
        if (row.size() < static_cast<size_t>(shown)) {
            // With a head count of 4, a value of two elements becomes a, b, 0, 0 and the model is
            // told the width 4.
            row.resize(static_cast<size_t>(shown), 0);
            if (!d->model.isNull())
                d->model->setColumnCount(static_cast<int>(row.size()));
        }
        if (!d->model.isNull())
            d->model->setColumnLimit(shown);
    });
    const std::vector<int>& row = d->table.front();
    // Columns from the head count on are hidden: with six elements and a count of 2, columns 2 to
    // 5 disappear but keep their values in the row.
    for (size_t i = 0; i < row.size(); ++i)
        View()->setColumnHidden(static_cast<int>(i), static_cast<int>(i) >= shown);
}

void EkParamWidgetTableDouble::on_TableView_dataChanged(const QModelIndex&, const QModelIndex&, const QVector<int>&)
{
    if (!Ready())
        return;
    const std::vector<int>& row = d->table.front();
    // The complete row is written, with hidden columns and padding zeros, so the stored array can
    // become longer than it was.
    SetParamInt32Array(m_param->GetUid().c_str(), std::vector<int32_t>(row.begin(), row.end()));
}

void EkParamWidgetTableDouble::on_paramHeadSelChanged(EkParam* Sender, EkVariant)
{
    if (!Ready() || Sender == nullptr)
        return;
    // The sender is the watched head count and not the table's parameter; the call only causes a
    // fresh read and a new column layout.
    ShowValue(Sender->GetValue());
}

void EkParamWidgetTableDouble::OnWatchedChanged(EkParam* sender, EkVariant oldValue)
{
    on_paramHeadSelChanged(sender, oldValue);
}

// ---- grid of DataType elements ----

namespace {

// Hundredths are stored as 32-bit integers like Int32, but are edited as numbers divided by 100.
enum class ElementType { None, Int8, Int16, Int32, Hundredths };

ElementType ElementTypeOf(const std::string& dataType)
{
    if (dataType == "int8")
        return ElementType::Int8;
    if (dataType == "int16")
        return ElementType::Int16;
    if (dataType == "int32")
        return ElementType::Int32;
    if (dataType == "double")
        return ElementType::Hundredths;
    // An unknown type yields no elements, so its cells show 0, and its edits are not written back.
    return ElementType::None;
}

// The elements of a value's bytes; a trailing part of an element is ignored.
std::vector<int> ElementsOfBytes(const QByteArray& bytes, ElementType type)
{
    std::vector<int> elements;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t size = static_cast<size_t>(bytes.size());
    switch (type) {
    case ElementType::Int8:
        // The cast restores the sign: byte 0xFF becomes -1.
        for (size_t i = 0; i < size; ++i)
            elements.push_back(static_cast<int8_t>(p[i]));
        break;
    case ElementType::Int16:
        // Low byte first: 0x34 0x12 gives 4660, and 0xFE 0xFF gives -2. The bound i + 2 <= size
        // leaves out an odd last byte.
        for (size_t i = 0; i + 2 <= size; i += 2)
            elements.push_back(static_cast<int16_t>(static_cast<uint16_t>(p[i] | (p[i + 1] << 8))));
        break;
    case ElementType::Int32:
    case ElementType::Hundredths:
        for (size_t i = 0; i + 4 <= size; i += 4) {
            // Each byte is widened to uint32_t before the shift, since a byte of 0x80 or more
            // shifted by 24 would not fit a signed int.
            const uint32_t u = static_cast<uint32_t>(p[i]) | (static_cast<uint32_t>(p[i + 1]) << 8) |
                               (static_cast<uint32_t>(p[i + 2]) << 16) | (static_cast<uint32_t>(p[i + 3]) << 24);
            int32_t value = 0;
            // Copies the bit pattern into the signed type, so 0xFFFFFFFF becomes -1.
            std::memcpy(&value, &u, sizeof value);
            elements.push_back(value);
        }
        break;
    case ElementType::None:
        break;
    }
    return elements;
}

// Lays the table out row after row with exactly rows * columns elements, whatever its real shape:
// the rows {1, 2} and {3, 4, 5} taken as 2 by 3 give 1, 2, 0, 3, 4, 5. Dimensions below 1 give an
// empty vector.
template <typename Out, typename Cell, typename Convert>
std::vector<Out> Flatten(const std::vector<std::vector<Cell>>& table, int rows, int columns, Convert convert)
{
    std::vector<Out> out;
    if (rows < 1 || columns < 1)
        return out;
    out.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    for (size_t r = 0; r < static_cast<size_t>(rows); ++r) {
        for (size_t c = 0; c < static_cast<size_t>(columns); ++c) {
            const bool has = r < table.size() && c < table[r].size();
            out.push_back(has ? convert(table[r][c]) : Out(0));
        }
    }
    return out;
}

// A shown number back to hundredths, cut toward zero. The cells hold
// element / 100.0, and 255 / 100.0 times 100 is 254.99999999999997: a product
// within a hair of a whole number is that number, or every write-back would
// lower the untouched cells by one. A cell beyond what an int32 holds gives
// the nearest limit rather than an undefined conversion.
int32_t ToHundredths(double cell)
{
    const double product = cell * 100.0;
    const double nearest = std::round(product);
    // For 1.239 the product is about 123.9, too far from 124 to be snapped, so it is cut to 123;
    // -1.239 gives -123.
    const double scaled = std::fabs(product - nearest) < 1e-6 ? nearest : std::trunc(product);
    // A NaN cell fails the comparison above, passes through trunc unchanged and ends as 0 here.
    if (std::isnan(scaled))
        return 0;
    if (scaled >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (scaled <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

}  // namespace

struct EkParamWidgetTableLeftTitle::Private {
    // Both tables are filled from the same elements, but only the one that suits the DataType gets
    // a model, and edits are read back from that one.
    std::vector<std::vector<int>> intTable;
    std::vector<std::vector<double>> doubleTable;
    QPointer<QIntMatrixModel> intModel;
    QPointer<QDoubleMatrixModel> doubleModel;
    // Whether Bind built the tables; only then does a new value fill them.
    bool built = false;

    // Rebuilds both tables at the given size; the dimensions must not be negative, which Bind
    // checks before it sets built.
    void Fill(const std::vector<int>& elements, int rows, int columns)
    {
        intTable.assign(static_cast<size_t>(rows), std::vector<int>(static_cast<size_t>(columns), 0));
        doubleTable.assign(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(columns), 0.0));
        for (size_t r = 0; r < static_cast<size_t>(rows); ++r) {
            for (size_t c = 0; c < static_cast<size_t>(columns); ++c) {
                // Elements lie row after row: with 3 columns, row 1 column 2 is element 5.
                const size_t i = r * static_cast<size_t>(columns) + c;
                // Cells the value does not reach stay 0.
                if (i >= elements.size())
                    continue;
                intTable[r][c] = elements[i];
                // A stored 255 is shown as 2.55; ToHundredths reverses this on write-back.
                doubleTable[r][c] = elements[i] / 100.0;
            }
        }
    }

    // The model over one of the two tables, with the parameter's single
    // header texts (the lists are not used here).
    template <typename Model, typename Cell>
    static Model* NewModel(std::vector<std::vector<Cell>>* table, QTableView* view, const EkParam& param)
    {
        // The view as parent deletes the model together with itself, and the guarded pointers then
        // read null.
        auto* model = new Model(table, view);
        if (!param.TableHeaderColumnText.empty())
            model->setHorizontalHeaderText(QString::fromStdString(param.TableHeaderColumnText));
        if (!param.TableHeaderRowText.empty())
            model->setVerticalHeaderText(QString::fromStdString(param.TableHeaderRowText));
        return model;
    }
};

EkParamWidgetTableLeftTitle::EkParamWidgetTableLeftTitle(QWidget* view) : EkParamWidgetTable(view), d(new Private) {}

EkParamWidgetTableLeftTitle::~EkParamWidgetTableLeftTitle() = default;

// Only the low byte of a cell is kept, so values outside the int8 range wrap: 200 becomes -56 and
// 300 becomes 44.
std::vector<int8_t> EkParamWidgetTableLeftTitle::TableToInt8Array(const std::vector<std::vector<int>>& table,
                                                                  int rows, int columns)
{
    return Flatten<int8_t>(table, rows, columns,
                           [](int cell) { return static_cast<int8_t>(static_cast<uint8_t>(cell & 0xFF)); });
}

// Keeps the low 16 bits in the same way: 40000 becomes -25536.
std::vector<int16_t> EkParamWidgetTableLeftTitle::TableToInt16Array(const std::vector<std::vector<int>>& table,
                                                                    int rows, int columns)
{
    return Flatten<int16_t>(table, rows, columns,
                            [](int cell) { return static_cast<int16_t>(static_cast<uint16_t>(cell & 0xFFFF)); });
}

std::vector<int32_t> EkParamWidgetTableLeftTitle::TableToInt32Array(const std::vector<std::vector<int>>& table,
                                                                    int rows, int columns)
{
    return Flatten<int32_t>(table, rows, columns, [](int cell) { return static_cast<int32_t>(cell); });
}

// Widens each byte with its sign, so 0xFF arrives in the table as -1 and matches what
// ElementsOfBytes makes of later values.
std::vector<int> EkParamWidgetTableLeftTitle::GetParamInt8Array(const char* uid)
{
    std::vector<int> elements;
    for (uint8_t byte : GetParamByteArray(uid))
        elements.push_back(static_cast<int8_t>(byte));
    return elements;
}

// Builds table and model only for a parameter without header text lists. With such a list, just
// the header sizing, the edit triggers and the delegate are applied to the view, whatever model it
// has.
void EkParamWidgetTableLeftTitle::Bind()
{
    if (!Ready())
        return;
    QTableView* view = View();
    const bool lists = !m_param->TableHeaderRowTextList.empty() || !m_param->TableHeaderColumnTextList.empty();
    const ElementType type = ElementTypeOf(m_param->DataType);
    const char* uid = m_param->GetUid().c_str();
    std::vector<int> elements;
    // All element types are widened to int here, so that one Fill serves them all.
    switch (type) {
    case ElementType::Int8:
        elements = GetParamInt8Array(uid);
        break;
    case ElementType::Int16: {
        const std::vector<int16_t> values = GetParamInt16Array(uid);
        elements.assign(values.begin(), values.end());
        break;
    }
    case ElementType::Int32:
    case ElementType::Hundredths: {
        const std::vector<int32_t> values = GetParamInt32Array(uid);
        elements.assign(values.begin(), values.end());
        break;
    }
    case ElementType::None:
        break;
    }

    if (!lists) {
        const int rows = m_param->m_rowCount;
        const int columns = m_param->m_columnCount;
        // Without a usable size nothing is set up at all, neither the headers nor the delegate
        // below.
        if (rows < 1 || columns < 1)
            return;
        d->Fill(elements, rows, columns);
        // Set only after Fill, so ShowValue never works on tables that were not given a size.
        d->built = true;
        if (type == ElementType::Hundredths) {
            d->doubleModel = Private::NewModel<QDoubleMatrixModel>(&d->doubleTable, view, *m_param);
            // No delegate is passed, because the one chosen by element type is set at the end for
            // both paths.
            InstallModel(d->doubleModel, nullptr);
        } else {
            d->intModel = Private::NewModel<QIntMatrixModel>(&d->intTable, view, *m_param);
            InstallModel(d->intModel, nullptr);
        }
    }

    view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    if (m_param->ReadOnly)
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Follows the same type test as the choice of model, so the cell editor fits the cells:
    // decimals for hundredths, whole numbers otherwise.
    if (type == ElementType::Hundredths)
        view->setItemDelegate(new DoubleItemDelegate(view));
    else
        view->setItemDelegate(new IntItemDelegate(view));
}

void EkParamWidgetTableLeftTitle::ShowValue(const QVariant& value)
{
    if (!Ready())
        return;
    // A table Bind did not build is shown by no model of this editor.
    if (!d->built)
        return;
    // Decodes the value it is handed, unlike the other two table editors, which read by uid. A
    // value shorter than the grid leaves the remaining cells at 0.
    const std::vector<int> elements = ElementsOfBytes(value.toByteArray(), ElementTypeOf(m_param->DataType));
    d->Fill(elements, m_param->m_rowCount, m_param->m_columnCount);
    // No model signal, which would be taken for an edit; a repaint shows it.
    View()->viewport()->update();
}

void EkParamWidgetTableLeftTitle::on_TableView_dataChanged(const QModelIndex&, const QModelIndex&,
                                                           const QVector<int>&)
{
    if (!Ready())
        return;
    const int rows = m_param->m_rowCount;
    const int columns = m_param->m_columnCount;
    const char* uid = m_param->GetUid().c_str();
    // The whole grid is written in the parameter's element type whichever cell was edited, and
    // cells beyond the length of the old value are stored as well.
    switch (ElementTypeOf(m_param->DataType)) {
    case ElementType::Int8: {
        const std::vector<int8_t> values = TableToInt8Array(d->intTable, rows, columns);
        // The conversion to uint8_t keeps the bit pattern, so -1 is stored as 255.
        SetParamBytes(uid, std::vector<uint8_t>(values.begin(), values.end()));
        break;
    }
    case ElementType::Int16:
        SetParamInt16Array(uid, TableToInt16Array(d->intTable, rows, columns));
        break;
    case ElementType::Int32:
        SetParamInt32Array(uid, TableToInt32Array(d->intTable, rows, columns));
        break;
    case ElementType::Hundredths:
        // Only this type reads the double table; its model edits those cells, while the int table
        // still holds the values of the last Fill.
        SetParamInt32Array(uid, Flatten<int32_t>(d->doubleTable, rows, columns, &ToHundredths));
        break;
    case ElementType::None:
        break;
    }
}
