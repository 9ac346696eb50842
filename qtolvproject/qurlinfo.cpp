/*
 * Marks an entry valid once it is named, even with an empty name, and compares entries over every
 * field, validity included.
 */
#include "qurlinfo.h"

void QUrlInfo::setName(const QString &name)
{
    m_name = name;
    m_valid = true;
}

bool QUrlInfo::operator==(const QUrlInfo &other) const
{
    return m_valid == other.m_valid && m_name == other.m_name && m_size == other.m_size
           && m_owner == other.m_owner && m_group == other.m_group && m_lastModified == other.m_lastModified
           && m_dir == other.m_dir && m_file == other.m_file;
}
