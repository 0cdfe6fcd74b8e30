"""The benchmark's floor: the decoding any renderer is forced into by the keyframe spacing."""
import os
import sys
import unittest

sys.dont_write_bytecode = True  # leave no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_bench import decoding_runs  # noqa: E402

KEYS = [0, 2000, 4000, 6000, 8000]


class DecodingRunsTest(unittest.TestCase):
    def test_cases(self):
        # (stretches, runs as (first start, decoding start, last end), forced ms)
        cases = {
            "starts on a keyframe": ([(2000, 3000)], [(2000, 2000, 3000)], 0),
            "starts between keyframes": ([(2500, 3000)], [(2500, 2000, 3000)], 500),
            "goes on through a gap past the next stretch's keyframe":
                ([(2500, 3000), (3500, 3800)], [(2500, 2000, 3800)], 1000),
            "seeks when a keyframe lies after the previous end":
                ([(2500, 3000), (4500, 5000)], [(2500, 2000, 3000), (4500, 4000, 5000)], 1000),
            "seeks to a keyframe right at the previous end":
                ([(1000, 2000), (2500, 3000)], [(1000, 0, 2000), (2500, 2000, 3000)], 1500),
            "a long gap after a through run":
                ([(2500, 3000), (3500, 3800), (8100, 9000)],
                 [(2500, 2000, 3800), (8100, 8000, 9000)], 1100),
        }
        for name, (ranges, runs, forced) in cases.items():
            with self.subTest(name):
                self.assertEqual(decoding_runs(ranges, KEYS), (runs, forced))

    def test_first_keyframe_after_the_start(self):
        # A source whose first keyframe is not at 0 still decodes from the stretch's start.
        self.assertEqual(decoding_runs([(0, 500)], [40, 2000]), ([(0, 0, 500)], 0))


if __name__ == "__main__":
    unittest.main()
