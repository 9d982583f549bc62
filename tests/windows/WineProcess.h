// Runs one Windows program under wine from a Linux test, bounded in time:
// the whole process group is killed once the limit has passed. Standard
// output and error are collected together. Wine's own background processes may
// keep the output pipe open, so the run ends when the program exits, not when
// the pipe closes.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct WineResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;      // the program's exit code; -1 when it did not exit by itself
    std::string output;

    // Values of the "key=value" lines, in order, for one key.
    std::vector<std::string> values(const std::string& key) const;
    // The last value for key; "" when there is none.
    std::string value(const std::string& key) const;
    long long number(const std::string& key, long long missing = -999999) const;
};

class WineProcess {
public:
    // program: the .exe; environment: variables added for the run.
    WineProcess(std::string program, std::map<std::string, std::string> environment);

    WineResult run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) const;

private:
    std::string program_;
    std::map<std::string, std::string> environment_;
};
