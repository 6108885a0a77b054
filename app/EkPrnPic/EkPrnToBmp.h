#pragma once
// The preview of a PRN file for the print control page: a worker object that
// lives on a preview thread of its own, samples the raster, shows its first
// four planes as yellow, magenta, cyan and black, and keeps the scaled
// picture as a PNG beside ".prn" and ".prt" files so that an unchanged file
// is not read again.
#include "EkPrintJobProperty.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <mutex>

class EkPrnToBmp : public QObject {
    Q_OBJECT
public:
    using tagMTPrintJobProperty = ::tagMTPrintJobProperty;

    explicit EkPrnToBmp(QObject* parent = nullptr);

    // Reads and normalises the head of a PRN file the preview can show (the
    // plain kinds, "QWPZ" on the board that takes it, and the JSON kind with
    // a text of 1 to kPrnJsonBufferSize - 1 bytes). Returns the open file at
    // the first raster byte, or null. jsonBuf holds kPrnJsonBufferSize bytes.
    static FILE* initFromFile(const char* path, tagMTPrintJobProperty* out, int& jsonSize, char* jsonBuf);
    // Gives `to` the last-write time of `from`.
    static bool CopyLastWriteTime(const QString& from, const QString& to);

    // Every how many rows and bytes a sample is taken, by the file size in
    // whole MiB: up to 500 every one, below 1500 every 19th, from 1500 on
    // every 23rd.
    static int SampleStep(int64_t fileSize);
    // Raster rows per preview row for a vertical resolution; 0 when the
    // resolution is a multiple of neither 360 nor 300.
    static int RowFactor(uint32_t yDpi);

    // The longest side a preview picture may have: wider than the page's
    // preview shows on any screen, and the size the cache reader brings a
    // kept picture down to, so a fresh and a cached preview look alike.
    static constexpr int kPreviewLongSide = 2000;
    // The size a sampled picture is scaled to: into the box whose shorter
    // side is 550 and whose longer one is that times the whole number of
    // times the picture's shorter side goes into its longer, but never
    // beyond kPreviewLongSide; the aspect is kept as far as whole pixels
    // allow, and no side drops below one pixel. A thin, wide file would
    // otherwise ask for a picture of hundreds of megabytes.
    static QSize PreviewSize(QSize sampled);

    bool isBusy() const { return m_busy; }

    // What the last picture made from a raster cost: the picture built (the
    // only one, at the size sent) and the file mappings it read through.
    // Read on the preview thread or once readPrn has returned.
    struct RenderCost {
        QSize built;
        int mappings = 0;
    };
    const RenderCost& lastRender() const { return m_lastRender; }

    // Notes the newest request as it is made, on the asking thread (a
    // direct connection made before the queued one to readPrn): a request
    // for another file, waiting or under way, is given up with `dropped`,
    // so the newest selection never waits behind an older one. Requests
    // nobody noted are all made.
    void NoteRequest(const QString& path);

public slots:
    void readPrn(QString path);

signals:
    void getPic(QImage pic, QString fileName);
    void erroCode(QString erroInfo);
    // A request given up for a newer one: neither a picture nor an error.
    void dropped(QString fileName);

private:
    enum class Rendered { Made, Refused, Dropped };
    // The preview proper; Refused with `error` set when the file is refused.
    Rendered render(const QString& path, QImage& picture, QString& error);
    // Whether a request for another file has been made since this one.
    bool Superseded(const QString& path) const;

    bool m_busy = false;
    RenderCost m_lastRender;
    mutable std::mutex m_newestLock;
    QString m_newest;
};
