// Scroll bars: a track with arrows at both ends and a thumb for the value.
// A change of the value is broadcast to the owner (kCmScrollBarChanged, the
// bar as infoPtr), which is how a list viewer follows its bar.
#pragma once

#include "platform/ui/view.h"

namespace ui {

class ScrollBar : public View {
  public:
    // Vertical when the rectangle is one column wide, else horizontal.
    explicit ScrollBar(const Rect& bounds);

    void draw() override;
    void handleEvent(Event& ev) override;

    void setParams(int value, int min, int max, int pgStep, int arStep);
    void setRange(int min, int max);
    void setStep(int pgStep, int arStep);
    void setValue(int value);
    // Keys a bar takes when it handles the keyboard (kOfPostProcess set, as
    // Window::standardScrollBar does): arrows, PgUp, PgDn, Ctrl+PgUp,
    // Ctrl+PgDn (Home and End for a horizontal bar).
    bool vertical() const { return size.x == 1; }

    int value = 0;
    int minVal = 0;
    int maxVal = 0;
    int pgStep = 1;
    int arStep = 1;

  private:
    int trackLength() const;
    int thumbPos() const;
};

}  // namespace ui
