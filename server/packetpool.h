#pragma once
#include <atomic>
#include <cstring>

// A fixed set of packet buffers handed from the worker thread to the GUI
// thread by address. A buffer is taken by the builder and given back once its
// bytes have been written to the socket, so no packet is rewritten while it is
// still queued. Nothing is allocated per packet: when every buffer is still in
// flight the new packet is dropped and counted.
template <int N, int SIZE>
class CPacketPool
{
public:
    CPacketPool()
    {
        for (auto& f : m_InFlight)
            f.store(false, std::memory_order_relaxed);
        std::memset(m_Buf, 0, sizeof(m_Buf));
    }

    // The next free buffer in turn, or nullptr (counted as a drop).
    char* Acquire()
    {
        for (int k = 0; k < N; k++) {
            const int i = (m_Next + k) % N;
            bool expected = false;
            if (m_InFlight[i].compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
                m_Next = (i + 1) % N;
                return m_Buf[i];
            }
        }
        m_Dropped.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // Gives a buffer back; false when the address is not one of this pool's.
    bool Release(const char* p)
    {
        for (int i = 0; i < N; i++)
            if (p == m_Buf[i]) {
                m_InFlight[i].store(false, std::memory_order_release);
                return true;
            }
        return false;
    }
    int Dropped() const { return m_Dropped.load(std::memory_order_relaxed); }
    int InFlight() const
    {
        int n = 0;
        for (const auto& f : m_InFlight)
            n += f.load(std::memory_order_acquire) ? 1 : 0;
        return n;
    }

private:
    char m_Buf[N][SIZE];
    std::atomic<bool> m_InFlight[N];
    std::atomic<int> m_Dropped{0};
    int m_Next = 0;  // builder side only
};
