/*
 * Keeps the path of one image: the file dialog and outside callers both go through setImgStr,
 * which stores a path and sets the icon only after isImageFile accepts it.
 */
#include "imgselector.h"
#include "imgselectorform.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>

// Q_INIT_RESOURCE has to be used outside any namespace, so it sits in a file-level function; it
// registers resources that come from a static library.
static void initResources()
{
    Q_INIT_RESOURCE(durnhelm);
}

ImgSelector::ImgSelector(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ImgSelector)
{
    initResources();
    ui->setupUi(this);
    connect(ui->toolButton, &QToolButton::clicked, this, &ImgSelector::slot_onClick);
}

ImgSelector::~ImgSelector()
{
    delete ui;
}

QString ImgSelector::getImgStr() const
{
    return selectedImg;
}

void ImgSelector::setImgStr(QString path)
{
    if (!isImageFile(path))
        return;
    selectedImg = path;
    setButtonIcon();
}

void ImgSelector::setButtonIcon()
{
    ui->toolButton->setIcon(QIcon(QStringLiteral(":/icons/img.png")));
}

void ImgSelector::slot_onClick()
{
    const QString filter = tr("Common Graphics (*.png *.jpg *.jpeg *.gif);;")
                           + tr("Portable Network Graphics (PNG) (*.png);;")
                           + tr("JPEG (*.jpg *.jpeg);;")
                           + tr("Graphics Interchange Format (*.gif);;")
                           + tr("All Files (*)");
    // Cancelling returns an empty path, which setImgStr refuses, so the earlier choice stays.
    const QString path = QFileDialog::getOpenFileName(this, tr("Open image..."), selectedImg, filter);
    setImgStr(path);
}

bool ImgSelector::isImageFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile();
}
