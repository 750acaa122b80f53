"""Waiting on conditions against a deadline, never for a fixed time."""
import time


class Deadline:
    def __init__(self, seconds):
        self._end = time.monotonic() + seconds

    def left(self):
        return max(0.0, self._end - time.monotonic())

    def passed(self):
        return time.monotonic() >= self._end


def poll_until(condition, timeout, step=0.02):
    """Polls `condition` until it is true or the time is up; its last value."""
    deadline = Deadline(timeout)
    while True:
        value = condition()
        if value or deadline.passed():
            return value
        time.sleep(step)
