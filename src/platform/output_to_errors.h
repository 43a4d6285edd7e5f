// Standard output sent to standard error for a while: for the length of a
// call into code that prints its messages on standard output, when a
// program's standard output must carry only its own answer.
#pragma once

namespace platform {

// While it lives, what is written to standard output goes to standard
// error; standard output is flushed at both ends.
class OutputToErrors {
  public:
    OutputToErrors();
    ~OutputToErrors();
    OutputToErrors(const OutputToErrors&) = delete;
    OutputToErrors& operator=(const OutputToErrors&) = delete;

  private:
    int saved_ = -1;  // standard output's own descriptor, kept aside
};

}  // namespace platform
