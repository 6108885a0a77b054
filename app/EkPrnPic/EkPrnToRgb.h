#pragma once
// Relay between the print control page and the preview worker: the page asks
// through ToThread, the worker's answers come back through the two slots and
// leave again as gotPic and gotErroCode on the page's side.
//
// The relay owns the preview thread and the worker that lives on it (the
// page creates both and hands them over); going away, it ends the thread
// and only then deletes the worker, so no request is still being rendered.
#include "EkPrnToBmp.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>

class EkPrnToRgb : public QObject {
    Q_OBJECT
public:
    explicit EkPrnToRgb(QObject* parent = nullptr) : QObject(parent) {}
    ~EkPrnToRgb() override
    {
        if (m_thread != nullptr && m_thread->isRunning()) {
            m_thread->quit();
            m_thread->wait();
        }
        delete m_thread;
        delete m_worker;
    }

    QThread* m_thread = nullptr;
    EkPrnToBmp* m_worker = nullptr;
    QString m_path;

signals:
    void ToThread(QString path);
    void gotPic(QImage pic, QString fileName);
    void gotErroCode(QString erroInfo);
    // A request the worker gave up for a newer one.
    void gotDropped(QString fileName);

public slots:
    void onGetPic(QImage pic, QString fileName) { emit gotPic(pic, fileName); }
    void onErroCode(QString erroInfo) { emit gotErroCode(erroInfo); }
    void onDropped(QString fileName) { emit gotDropped(fileName); }
};
