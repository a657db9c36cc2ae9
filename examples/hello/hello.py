# The example program of the main job. A real Python interpreter would run
# this; here the stand-in interpreter only records that it was asked to.
import sys

print("hello from", sys.argv[0], "with", sys.argv[1:])
