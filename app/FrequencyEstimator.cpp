#include "FrequencyEstimator.h"

#include <QCoreApplication>

bool FrequencyEstimator::addRevolution(uint64_t firstStamp)
{
    const uint64_t previous = m_lastStamp;
    m_lastStamp = firstStamp;
    if (firstStamp == 0 || previous == 0 || firstStamp == previous)
        return false;

    // Unsigned on purpose: a stamp older than the previous one gives a huge gap
    // and so a tiny frequency instead of a negative one.
    const uint64_t gap = firstStamp - previous;
    const double hz = 1000000000.0 / static_cast<double>(gap);
    // The oldest estimate goes even when this one is dropped, so a run of
    // implausible gaps drains the list.
    if (m_samples.size() > kMaxSamples - 1)
        m_samples.removeFirst();
    if (hz < kMaxFrequency)
        m_samples.append(static_cast<float>(hz));
    return true;
}

double FrequencyEstimator::mean() const
{
    if (m_samples.isEmpty())
        return 0;
    double sum = 0;
    for (float sample : m_samples)
        sum += sample;
    return sum / m_samples.size();
}

QString FrequencyEstimator::labelFor(double hz)
{
    // The label belongs to the main window, which owns its translation.
    return QCoreApplication::translate("MainWindow", "%1Hz").arg(QString::number(hz, 'f', 1));
}
