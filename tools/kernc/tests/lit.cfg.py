# lit configuration: runs under CTest through zorvi_add_lit, which puts the
# build's bin/ and LLVM's tools on PATH and names the build directory.
import os

import lit.formats

config.name = 'kernc'
config.test_format = lit.formats.ShTest(True)
config.suffixes = ['.ll', '.test']
config.test_source_root = os.path.dirname(__file__)
binary_dir = os.environ['ZORVI_BINARY_DIR']
config.test_exec_root = os.path.join(binary_dir, 'lit', 'kernc')
config.environment['PATH'] = os.environ['PATH']
# The OpenCL runner's implementation and its cache (set by the build).
for var in ('POCL_DEVICES', 'POCL_CACHE_DIR', 'OCL_ICD_VENDORS'):
    if var in os.environ:
        config.environment[var] = os.environ[var]
config.substitutions.append(('%bin', os.path.join(binary_dir, 'bin')))
config.substitutions.append(('%examples', os.path.normpath(os.path.join(config.test_source_root, '..', '..', '..', 'examples'))))
