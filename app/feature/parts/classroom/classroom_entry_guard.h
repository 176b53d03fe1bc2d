#pragma once
// Lets a screen open one classroom at a time: a burst of requests to open a
// session opens it once, and the next one only after it has been left.
namespace app {

class ClassroomEntryGuard {
public:
    // False while a classroom is open; otherwise marks one open and is true.
    bool tryEnter() {
        if (open_) return false;
        open_ = true;
        return true;
    }
    void exit() { open_ = false; }
    bool isOpen() const { return open_; }

private:
    bool open_ = false;
};

}  // namespace app
