/*
 * Keeps the bounding rectangle after first use; a negative width means not computed yet.
 */
#include "Data.h"

Data::Data(quint32 count) : sampleCount(count) {}

size_t Data::size() const
{
    return sampleCount;
}

QRectF Data::boundingRect() const
{
    if (d_boundingRect.width() < 0.0)
        d_boundingRect = qwtBoundingRect(*this);
    return d_boundingRect;
}
