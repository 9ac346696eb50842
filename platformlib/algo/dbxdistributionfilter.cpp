/*
 * Collects successive readings into one pending box and hands on its mean when the box changes or
 * a flush comes. The last completed index and mean are kept as the start of the line drawn across
 * the next gap.
 */
#include "dbxdistributionfilter.h"
#include "algonumbers.h"

#include <cmath>
#include <cstdlib>

namespace algo {

DbxDistributionFilter::DbxDistributionFilter(QVariant width)
{
    double w = 0.0;
    if (toNumber(width, w) && w > 0.0 && std::isfinite(w))
        m_width = w;
}

DbxDistributionFilter::~DbxDistributionFilter() = default;

bool DbxDistributionFilter::insertValue(QVariant value, QVariant position)
{
    double v = 0.0;
    double p = 0.0;
    if (!toNumber(value, v) || !toNumber(position, p))
        return false;
    const double box = std::floor(p / m_width);
    // Must come before the cast, since converting an infinite or too large double to int is
    // undefined.
    if (!(std::fabs(box) <= MaxBoxIndex))
        return false;
    const int index = static_cast<int>(box);
    // complete clears m_pending, so the block below then opens the new box.
    if (m_pending && index != m_pendingIndex)
        complete();
    if (!m_pending) {
        m_pending = true;
        m_pendingIndex = index;
        m_pendingSum = 0.0;
        m_pendingCount = 0;
    }
    m_pendingSum += v;
    ++m_pendingCount;
    return true;
}

void DbxDistributionFilter::insertAValue(QVariant value)
{
    double v = 0.0;
    if (!m_pending || !toNumber(value, v))
        return;
    m_pendingSum += v;
    ++m_pendingCount;
}

void DbxDistributionFilter::flushValue()
{
    if (m_pending)
        complete();
    m_haveLast = false;
}

void DbxDistributionFilter::complete()
{
    const int index = m_pendingIndex;
    // The count is at least 1 here, because insertValue adds a reading as soon as it opens a box.
    const double mean = m_pendingSum / m_pendingCount;
    m_pending = false;
    if (m_haveLast && std::abs(index - m_lastIndex) > 1) {
        // Fill the boxes passed over, from the last complete box toward this one.
        const int step = index > m_lastIndex ? 1 : -1;
        const int gap = std::abs(index - m_lastIndex);
        // From box 2 with mean 10 to box 5 with mean 40 the gap is 3, so box 3 gets 20 and box 4
        // gets 30.
        for (int k = 1; k < gap; ++k) {
            const double share = double(k) / gap;
            interpolatedValue(QVariant(m_lastValue + (mean - m_lastValue) * share),
                              QVariant(m_lastIndex + step * k));
        }
    }
    interpolatedValue(QVariant(mean), QVariant(index));
    m_haveLast = true;
    m_lastIndex = index;
    m_lastValue = mean;
}

} // namespace algo
