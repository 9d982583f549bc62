// The sampling-rate label ("4K", "5K", ...) that the scan plot shows, from the
// scanner's model name and its sampling-rate code.
#pragma once

#include <QString>

class RateLabel
{
public:
    // Model tests are case-sensitive substring tests, checked in the order K3,
    // M7, R5; codes the model does not know fall back to its first label.
    static QString forModel(const QString& model, int code);
};
