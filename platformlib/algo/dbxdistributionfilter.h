#pragma once
#include "platform_global.h"

#include <QVariant>

namespace algo {

// Distributes readings taken along a scan into data boxes. A reading comes
// with its position; the box is the position divided by the box width,
// rounded down. Readings of one box are averaged; when the position leaves
// the box, the box is complete and its mean is handed to interpolatedValue.
// Boxes passed over between two complete boxes of one sweep get values on
// the straight line between the two means. flushValue completes the pending
// box and ends the sweep; the subclasses call it before they turn the
// direction, so no box is filled across a turn.
class PLATFORM_EXPORT DbxDistributionFilter
{
public:
    enum Direction { Forward = 0, Reverse = 1 };

    // The box width; a width that is no positive number is taken as 1.
    explicit DbxDistributionFilter(QVariant width);
    virtual ~DbxDistributionFilter();

    // Takes one value at one position. False, taking nothing, when the value
    // or the position is no number or the position lies beyond the boxes a
    // filter counts (MaxBoxIndex).
    virtual bool insertValue(QVariant value, QVariant position);
    // Adds a value to the pending box; ignored when no box is pending or the
    // value is no number.
    virtual void insertAValue(QVariant value);
    // Completes the pending box and ends the sweep.
    virtual void flushValue();
    // Receives the value of one box and its index.
    virtual void interpolatedValue(QVariant value, QVariant index)
    {
        Q_UNUSED(value)
        Q_UNUSED(index)
    }

    void setDirection(Direction direction) { m_direction = direction; }
    Direction direction() const { return m_direction; }
    bool forward() const { return m_direction == Forward; }

    // The highest box index in either direction; more boxes than that are
    // never filled in one gap.
    static constexpr int MaxBoxIndex = 65535;

private:
    void complete();

    Direction m_direction = Forward;
    double m_width = 1.0;
    int m_pendingIndex = 0;
    bool m_pending = false;
    double m_pendingSum = 0.0;
    int m_pendingCount = 0;
    bool m_haveLast = false;
    int m_lastIndex = 0;
    double m_lastValue = 0.0;
};

} // namespace algo
