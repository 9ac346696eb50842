#pragma once
#include <QString>
#include <QWidget>

class Ui_ImgSelector;

// A small button that holds the full path of one image file, chosen with the
// platform's open-file chooser or set from an element's properties. Only an
// absolute path naming an existing regular file is taken.
class ImgSelector : public QWidget
{
    Q_OBJECT
public:
    explicit ImgSelector(QWidget *parent = nullptr);
    ~ImgSelector() override;

    // The chosen path, or an empty text when none was chosen.
    QString getImgStr() const;
    // Takes the path when it names an existing file; otherwise nothing changes.
    void setImgStr(QString path);
    void setButtonIcon();

public slots:
    void slot_onClick();

private:
    static bool isImageFile(const QString &path);

    Ui_ImgSelector *ui;
    QString selectedImg;
};
