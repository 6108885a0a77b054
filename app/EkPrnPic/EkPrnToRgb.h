#pragma once
// Relay between the print control page and the preview worker: the page asks
// through ToThread, the worker's answers come back through the two slots and
// leave again as gotPic and gotErroCode on the page's side.
#include <QImage>
#include <QObject>
#include <QString>

class EkPrnToRgb : public QObject {
    Q_OBJECT
public:
    explicit EkPrnToRgb(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void ToThread(QString path);
    void gotPic(QImage pic, QString fileName);
    void gotErroCode(QString erroInfo);

public slots:
    void onGetPic(QImage pic, QString fileName) { emit gotPic(pic, fileName); }
    void onErroCode(QString erroInfo) { emit gotErroCode(erroInfo); }
};
