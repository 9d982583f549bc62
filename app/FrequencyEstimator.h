// The rotation frequency read from the time stamps of consecutive revolutions:
// the mean of the last few plausible estimates, as the main window's frequency
// label shows it.
#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

class FrequencyEstimator
{
public:
    static constexpr int kMaxSamples = 5;
    // Estimates at or above this (Hz) are not believed.
    static constexpr double kMaxFrequency = 13.0;

    // Takes the first point's stamp (ns) of a shown revolution. Returns true when
    // it gave an estimate, so that labelText() may have changed. A stamp of 0, the
    // first revolution and a repeated stamp give none; the stamp is kept in every
    // case.
    bool addRevolution(uint64_t firstStamp);

    // The mean of the kept estimates, 0 when there are none.
    double mean() const;
    const QVector<float>& samples() const { return m_samples; }
    QString labelText() const { return labelFor(mean()); }

    // The frequency label's text for a frequency in Hz: one decimal, "Hz" appended.
    static QString labelFor(double hz);

private:
    uint64_t m_lastStamp = 0;
    QVector<float> m_samples;
};
