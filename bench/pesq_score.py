"""Wide-band PESQ of degraded speech against the clean reference.

python pesq_score.py CLEAN DEGRADED...   (raw 32-bit float mono files at 16000 Hz); prints one score a line
"""
import sys

import numpy
from pesq import pesq

reference = numpy.fromfile(sys.argv[1], dtype=numpy.float32)
for path in sys.argv[2:]:
    degraded = numpy.fromfile(path, dtype=numpy.float32)
    length = min(len(reference), len(degraded))
    print(f"{pesq(16000, reference[:length], degraded[:length], 'wb'):.2f}")
