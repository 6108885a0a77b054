#pragma once
// The texts a widget draws, each run with the point it was drawn at, in the
// widget's own coordinates: what an operator reads on the screen, where a
// widget's text() only tells what it was given.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QWidget>

#include <map>
#include <vector>

namespace testsupport {

struct DrawnRun {
    QString text;
    QPointF at; // the run's baseline start
};

namespace detail {

class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        runs.push_back({item.text(), m_transform.map(p)});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<DrawnRun> runs;

private:
    QTransform m_transform;
};

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : m_size(size) {}
    ~TextRecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<DrawnRun>& Runs() { return m_engine.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextRecordingEngine m_engine;
};

} // namespace detail

// Every text run the widget (and its children) draws, in drawing order.
inline std::vector<DrawnRun> DrawnTexts(QWidget& widget)
{
    detail::TextRecordingDevice device(widget.size());
    widget.render(&device);
    return device.Runs();
}

struct DrawnLine {
    QString text;
    int baseline; // y
};

// The lines of text whose runs start inside `rect` of the widget, top to
// bottom: the runs that share a baseline, joined left to right.
inline std::vector<DrawnLine> DrawnLinesIn(QWidget& widget, const QRect& rect)
{
    std::map<int, std::map<double, QString>> lines; // baseline y → x → run
    for (const DrawnRun& run : DrawnTexts(widget))
        if (rect.contains(run.at.toPoint()))
            lines[qRound(run.at.y())][run.at.x()] += run.text;
    std::vector<DrawnLine> result;
    for (const auto& [y, runs] : lines) {
        QString line;
        for (const auto& [x, text] : runs)
            line += text;
        result.push_back({line, y});
    }
    return result;
}

} // namespace testsupport
