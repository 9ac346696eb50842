// The precompiled header of the project's libraries and plugins: the Qt core
// headers their sources include most. Every source pays for loading the
// whole header, so it holds what most of them parse and not all of QtCore.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QMap>
#include <QtCore/QLoggingCategory>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtCore/QByteArray>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QFile>
#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QVector>
#include <QtCore/QThread>
#include <QtCore/QDateTime>
#include <QtCore/QSettings>
#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtCore/QElapsedTimer>
#include <QtCore/QtEndian>
#include <QtCore/QVarLengthArray>
#include <QtCore/QModelIndex>
