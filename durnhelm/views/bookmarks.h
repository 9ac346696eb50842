#pragma once
#include <QModelIndex>
#include <QString>
#include <QUrl>
#include <QWidget>

class Ui_BookMarks;

// The operator's list of display-page addresses under titles of their choice.
// The main window announces each page it shows; "Add" keeps it, a click on a
// row asks the main window to load that address. The list is kept in the
// browser's settings file as two parallel lists, titles and addresses.
class BookMarks : public QWidget
{
    Q_OBJECT

public:
    explicit BookMarks(QWidget *parent = nullptr);
    ~BookMarks() override;

    void SaveSettings();
    void GetSettings();

public slots:
    void slotNewhtml(QString title, QUrl name);

signals:
    void signalNewhtml(QUrl name);

private slots:
    void on_pushButtonAdd_clicked();
    void on_pushButtonDelete_clicked();
    void on_listWidgetBookMarks_clicked(const QModelIndex &index);
    void on_pushButtonQuit_clicked();

private:
    QUrl url;
    Ui_BookMarks *ui;
};
