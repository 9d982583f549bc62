/*
 * Picks the sampling-rate label by testing the model name first and then the code.
 */
#include "RateLabel.h"

QString RateLabel::forModel(const QString& model, int code)
{
    if (model.contains(QLatin1String("K3")))
        return QStringLiteral("5K");
    if (model.contains(QLatin1String("M7"))) {
        if (code == 1)
            return QStringLiteral("8K");
        if (code == 2)
            return QStringLiteral("9K");
        return QStringLiteral("4K");
    }
    // R5Vex matches too; with a code other than 1 both get 4K.
    if (model.contains(QLatin1String("R5")) && code == 1)
        return QStringLiteral("6K");
    return QStringLiteral("4K");
}
