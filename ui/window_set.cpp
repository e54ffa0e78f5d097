/*
 * Builds form1_ first, because the six tool windows take its pointer as they are made, then hands
 * all six to it once they exist.
 */
#include "ui/window_set.h"

namespace gridlume::ui {

WindowSet::WindowSet(Synth& synth)
    : form1_(std::make_unique<Form1>(synth)),
      form2_(new Form2(synth, form1_.get())),
      form6_(new Form6(synth, form1_.get())),
      form5_(new Form5(synth, form1_.get())),
      form3_(new Form3(synth, form1_.get())),
      keys_(new frmkeys(synth, form1_.get())),
      help_(new Dialog(synth, form1_.get())) {
    form1_->SetToolWindows({form2_, form6_, form5_, form3_, keys_, help_});
}

WindowSet::~WindowSet() = default;

}  // namespace gridlume::ui
