// Firmware image file names ("M7-M-H01V02R03.bin",
// "M7L-P-H01V02R03-T20180520.hex"): the model code, the processor the image
// is for ("M" the main one, "P" the one in the base of the two-processor
// models), the hardware and firmware versions and an optional build date.
// The name rules and the choice of a local image pair, without any widget.
#pragma once

#include <QChar>
#include <QString>

class FirmwareImageName {
public:
    // Whether a file name (no folder) is an image name, matched whole.
    static bool matches(const QString& fileName);
    // The processor field, "M" or "P"; empty when the name is no image name.
    static QString processor(const QString& fileName);
    // The model code the image is built for ("M7L"); empty when the name is
    // no image name.
    static QString modelCode(const QString& fileName);
    // The name of the other processor's image: the processor field swapped,
    // nothing else changed; empty when the name is no image name.
    static QString sibling(const QString& fileName);

    // Models with a second processor in the base, which take an image pair.
    static bool isTwoProcessorModel(const QString& model);
    // The name an image of the update list is saved under: processor 'M' or
    // 'P', the list's version tag taken whole.
    static QString downloadName(const QString& model, QChar processor, const QString& tag);

    enum class Choice {
        Accepted,
        BadName,         // the file's name is no image name
        WrongProcessor,  // a one-processor model and no "-M-" image
        SiblingMissing,  // a two-processor model and the other image is not beside it
    };
    struct Pair {
        Choice choice = Choice::BadName;
        QString mPath;  // the main processor's image
        QString pPath;  // the base processor's image (the "-M-" one again for one-processor models)
        QString missingPath;  // SiblingMissing: the image that is not there
    };
    // The images a chosen file stands for on a device of the given model.
    static Pair pairFor(const QString& chosenPath, const QString& model);
};
