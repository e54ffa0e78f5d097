#pragma once

#include <memory>

#include "sound/synth.h"
#include "ui/dialog.h"
#include "ui/form1.h"
#include "ui/form3.h"
#include "ui/frmkeys.h"
#include "ui/step_window.h"

namespace gridlume::ui {

// All seven windows of a started synth, built and bound: the main window, and the six tool
// windows, hidden, owned by it and shown by its buttons. The synth must outlive the set.
class WindowSet {
  public:
    explicit WindowSet(Synth& synth);
    ~WindowSet();

    Form1& form1() { return *form1_; }
    Form2& form2() { return *form2_; }
    Form6& form6() { return *form6_; }
    Form5& form5() { return *form5_; }
    Form3& form3() { return *form3_; }
    frmkeys& keys() { return *keys_; }
    Dialog& help() { return *help_; }

  private:
    std::unique_ptr<Form1> form1_;
    // Children of form1_, which deletes them.
    Form2* form2_;
    Form6* form6_;
    Form5* form5_;
    Form3* form3_;
    frmkeys* keys_;
    Dialog* help_;
};

}  // namespace gridlume::ui
