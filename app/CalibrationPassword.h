// The password that guards the calibration mode.
#pragma once

#include <QString>

// The password lives in the program's settings store ("KALMERO"/"FENWIX") under
// "calibrationPassword", never in the clear: the stored value is
// "sha256$<salt>$<digest>", both hex, the digest being SHA-256 over the salt
// followed by the UTF-8 of the lower-cased password. With nothing stored the
// built-in password applies.
class CalibrationPassword
{
public:
    static const char* const settingsKey;    // "calibrationPassword"
    static const char* const builtInPassword; // "wrenaq"

    // True when candidate is the current password. The comparison is exact:
    // callers that ignore letter case lower-case the candidate first. A stored
    // value that is not in the form above matches nothing (and is reported on
    // the debug output), so a damaged setting cannot reopen the built-in
    // password.
    static bool matches(const QString& candidate);

    // Stores a new password (lower-cased, salted and hashed) in a settings
    // file that only its owner may read. An empty password is refused and
    // returns false, as does a store that cannot be kept owner-only or
    // written; nothing is changed then.
    static bool change(const QString& password);

    // Forgets the stored password; the built-in one applies again.
    static void reset();
};
