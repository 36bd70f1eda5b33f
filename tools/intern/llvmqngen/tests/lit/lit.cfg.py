# lit configuration: runs under CTest through zorvi_add_lit, which puts the
# build's bin/ and LLVM's tools on PATH and names the build directory.
import os

import lit.formats

config.name = 'qnwriter'
config.test_format = lit.formats.ShTest(True)
config.suffixes = ['.ll', '.cl', '.test']
config.test_source_root = os.path.dirname(__file__)
binary_dir = os.environ['ZORVI_BINARY_DIR']
config.test_exec_root = os.path.join(binary_dir, 'lit', 'qnwriter')
config.environment['PATH'] = os.environ['PATH']
config.substitutions.append(('%zsk-opt', os.path.join(binary_dir, 'bin', 'zsk-opt')))
config.substitutions.append(('%bin', os.path.join(binary_dir, 'bin')))
config.substitutions.append(('%examples', os.path.normpath(os.path.join(config.test_source_root, '..', '..', '..', '..', '..', 'examples'))))
