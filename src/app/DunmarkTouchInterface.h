#pragma once
// Receives the shell's touches (positions in window points).

namespace vell {

struct DunmarkTouchEvent;

class DunmarkTouchInterface {
public:
    virtual ~DunmarkTouchInterface() = default;
    virtual void onTouchBegan(const DunmarkTouchEvent* touch) = 0;
    virtual void onTouchMoved(const DunmarkTouchEvent* touch) = 0;
    virtual void onTouchEnded(const DunmarkTouchEvent* touch) = 0;
    virtual void onTouchCancelled(const DunmarkTouchEvent* touch) = 0;
};

}  // namespace vell
