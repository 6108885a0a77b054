#pragma once
// The preview label of the print control page, with area print: the operator
// frames a rectangle on the preview (mouse, or position and size typed in
// millimetres), confirms it from the context menu, and the label writes the
// framed part of the task's PRN file to "C:/ekconfig/bat.prn", which the
// print task then prints instead of the task's own file.
//
// The preview shows the file turned by half a turn: the view's top edge is
// the file's last row and its right edge the first byte of a line.
#include "EkPrintJobProperty.h"

#include <QLabel>
#include <QRect>
#include <QString>

#include <cstdio>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;

class MyLabel : public QLabel {
    Q_OBJECT
public:
    // The cropped file, as the system names it.
    static constexpr const char* kAreaFile = "C:/ekconfig/bat.prn";

    enum Mode { Idle = 0, Editing = 1, Starting = 2, Cancelled = 3, Confirmed = 4 };

    // Which part of the selection a point is on (corners first, then edges).
    enum Zone { TopLeft, TopRight, BottomLeft, BottomRight, RightEdge, TopEdge, BottomEdge, LeftEdge, Inside, Outside };

    struct FileCloser {
        void operator()(FILE* file) const
        {
            if (file != nullptr)
                std::fclose(file);
        }
    };
    using FilePtr = std::unique_ptr<FILE, FileCloser>;

    explicit MyLabel(QWidget* parent = nullptr);
    ~MyLabel() override;

    void SetFileName(const QString& path) { m_FileName = path; }
    const QString& GetFileName() const { return m_FileName; }
    // The label's own size, which the page passes whenever it shows a preview.
    void SetViewSize(int width, int height);
    // The X, Y, W and H fields with their texts: a child of the label until
    // the page lays it out beneath the preview.
    QWidget* GetFieldsBar() const { return m_fieldsBar; }
    int GetViewWidth() const { return m_viewWidth; }
    int GetViewHeight() const { return m_viewHeight; }

    // Begins area selection on the file set with SetFileName.
    void start();

    // 1 exactly while a confirmed crop is in "C:/ekconfig/bat.prn".
    int GetFlagOk() const { return m_flagok; }
    int GetMode() const { return m_mode; }
    const QRect& GetSelection() const { return m_selection; }
    QMenu* GetMenu() const { return m_menu; }
    bool IsMenuArmed() const { return m_menuArmed; }

    // Opens a PRN file and reads its head, normalised to the plain 48 bytes
    // (plain and "fyft" as read, "BYHX", "QWPZ" on the board that takes it,
    // and the JSON-extended head, whose text is passed over). The file is
    // returned positioned at its raster; null on failure, after a box that
    // names the file and why.
    static FilePtr InitFromFile(const QString& path, tagMTPrintJobProperty* head);
    static Zone HitTest(const QRect& selection, const QPoint& point);
    // The crop head's line length: a quarter of the width (two bits a
    // pixel), rounded up to a multiple of 8.
    static uint32_t CropBytesPerLine(uint32_t width);

signals:
    void sendOk();
    void sendOriginal();
    void save(QString FileName);

public slots:
    void savexinfo();
    void YesSlot();
    void NoSlot();
    void OriginalSlot();
    void SaveSlot();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Margins {
        int mx = 0;
        int my = 0;
    };
    Margins PreviewMargins() const;
    // The crop head from the selection and the source head; false (after
    // telling the operator) when the selection misses the picture.
    bool AnalyseHead();
    // Writes the selected rows and bytes of `source` after the crop head in
    // `target`; false when the selection holds nothing to copy.
    bool exchangefile(FILE* source, FILE* target);
    // Selection coordinates in millimetres of the source file.
    double XMm(int x) const;
    double YMm(int y) const;
    void ShowSelectionInEdits(bool positionOnly);
    void SetEditsVisible(bool visible);
    void ClampSelection();
    void ResetEditTo(QLineEdit* edit, double mm);
    int ToPixels(double mm, uint32_t dpi, uint32_t dots, int view) const;
    void MakeMenu();
    void SetCursorFor(Zone zone);

    QString m_FileName;
    int m_viewWidth = 0;
    int m_viewHeight = 0;
    QRect m_selection;
    int m_mode = Idle;
    int m_flagok = 0;
    bool m_menuArmed = false;

    bool m_moving = false;
    bool m_drawing = false;
    bool m_resizing = false;
    Zone m_handle = Outside;
    QPoint m_pressPoint;
    QRect m_pressSelection;

    QLineEdit* m_xEdit = nullptr;
    QLineEdit* m_yEdit = nullptr;
    QLineEdit* m_wEdit = nullptr;
    QLineEdit* m_hEdit = nullptr;
    QLabel* m_unitLabels[4] = {};
    QLabel* m_axisLabels[4] = {};
    QWidget* m_fieldsBar = nullptr;

    QMenu* m_menu = nullptr;
    QAction* m_yesAction = nullptr;
    QAction* m_noAction = nullptr;
    QAction* m_originalAction = nullptr;
    QAction* m_saveAction = nullptr;

    tagMTPrintJobProperty m_sourceHead{};
    tagMTPrintJobProperty m_cropHead{};
};
