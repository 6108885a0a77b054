#pragma once
// One choice out of the items the caller adds, under the caller's title.
#include <QDialog>
#include <QStringList>

class Ui_SingleCheckDialog;

class SingleCheckDialog : public QDialog {
    Q_OBJECT

public:
    explicit SingleCheckDialog(const QString& title, QWidget* parent = nullptr);
    ~SingleCheckDialog() override;

    void AddItems(const QStringList& items);
    // -1 while there is no item.
    int CurrentIndex() const;

private slots:
    void on_CancelBtn_clicked();
    void on_OkBtn_clicked();

private:
    Ui_SingleCheckDialog* ui;
};
