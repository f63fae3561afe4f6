// ShowProgressThread: steps the main window's status-bar progress from a thread
// of its own while the live-server writer waits on a connection, then
// finishes it. The starter sends UWM_PROGRESS 1 (range 500) first, then
// Start(); Stop() clears the running flag and waits for the thread (it sleeps
// at most 100 ms), so the ticker never outlives the engine or its window.
#pragma once

#include <atomic>
#include <thread>

class FrameLink;

class ShowProgressThread {
  public:
    ShowProgressThread() = default;
    ~ShowProgressThread();
    ShowProgressThread(const ShowProgressThread&) = delete;
    ShowProgressThread& operator=(const ShowProgressThread&) = delete;

    // Runs the ticker for `window`; a ticker runs once.
    void Start(FrameLink* window);
    // Clears the running flag and waits for the finish message to be sent.
    void Stop();
    bool Running() const { return running_.load(); }

  private:
    void Run();

    FrameLink* window_ = nullptr;
    std::atomic<int> running_{0};
    std::thread thread_;
};
