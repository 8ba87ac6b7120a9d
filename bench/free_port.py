# Free UDP ports on the loopback for the benchmarks' game processes and relays.
import socket


class FreePorts:
    """Hands out ports below the kernel's ephemeral range (20000-31999), each
    checked free on 127.0.0.1 just then; `seed` (the caller's pid) spreads the
    benchmarks that run at once over the range."""

    def __init__(self, seed):
        self.next = 20000 + seed * 7 % 12000

    def take(self):
        for _ in range(12000):
            port = self.next
            self.next = 20000 + (self.next - 19999) % 12000
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                pass
            finally:
                s.close()
        raise RuntimeError("no free UDP port on 127.0.0.1 from 20000 to 31999")
