#!/usr/bin/env python3
"""The include-direction check on small trees: each bad include it must refuse,
and the includes it must let through.

Usage: include_direction_test.py <path of scripts/check-include-direction>
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None

# Files every tree has, so that each case adds only the include it is about.
BASE = [
    "libs/async/include/async/async.h",
    "libs/json/include/json/json.h",
    "host/shell/app_delegate.cpp",
    "app/main.h",
    "app/main.cpp",
    "app/runtime/app_runtime.h",
    "app/core/logger/logger.h",
    "app/feature/utils/jwt_payload.h",
    "app/feature/apis/tavrin_api.h",
    "app/feature/cubits/auto_log_cubit.h",
    "app/feature/plugins/tavrin_permission.h",
    "app/feature/packages/webview/training.h",
    "app/feature/packages/trtc/trtc_engine.h",
    "app/feature/packages/devices/device_types.h",
    "app/feature/parts/home/home_view.h",
    "app/feature/parts/classroom/im/classroom_im_state.h",
    "app/feature/parts/settings/cubits/upload_log_cubit.h",
    "app/feature/pages/app_router.h",
]


def run(includes, report=False):
    """Runs the check on BASE plus `includes` ({file: [include text, ...]})."""
    with tempfile.TemporaryDirectory() as root:
        files = {path: [] for path in BASE}
        for path, names in includes.items():
            files.setdefault(path, []).extend(names)
        for path, names in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write("#pragma once\n" + "".join(f'#include {n}\n' for n in names))
        args = [sys.executable, CHECK] + (["--report"] if report else []) + [root]
        done = subprocess.run(args, capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class Refused(unittest.TestCase):
    # (case, file, include, what the report must say)
    CASES = [
        ("feature includes runtime", "app/feature/parts/home/home_view.cpp", '"runtime/app_runtime.h"',
         "up from parts to runtime"),
        ("feature includes main.h", "app/feature/cubits/auto_log_cubit.cpp", '"main.h"', "up from shared to main"),
        ("core includes feature", "app/core/logger/logger.cpp", '"feature/utils/jwt_payload.h"',
         "up from core to shared"),
        ("core includes runtime", "app/core/logger/logger.cpp", '"runtime/app_runtime.h"', "up from core to runtime"),
        ("a library includes app", "libs/json/src/json.cpp", '"core/logger/logger.h"', "up from libs to core"),
        ("a library includes host", "libs/json/src/json.cpp", '"shell/app_delegate.cpp"', "up from libs to host"),
        ("app includes host", "app/main.cpp", '"shell/app_delegate.cpp"', "up from main to host"),
        ("a shared folder includes a package", "app/feature/cubits/auto_log_cubit.cpp",
         '"feature/packages/trtc/trtc_engine.h"', "up from shared to packages"),
        ("a package includes a screen", "app/feature/packages/webview/training.cpp",
         '"feature/parts/classroom/im/classroom_im_state.h"', "up from packages to parts"),
        ("a screen includes pages", "app/feature/parts/home/home_view.cpp", '"feature/pages/app_router.h"',
         "up from parts to pages"),
        ("a bare name through a private include folder", "app/feature/parts/home/home_view.cpp",
         '"app_router.h"', "up from parts to pages"),
        ("a path relative to the file", "app/feature/parts/home/home_view.cpp", '"../../pages/app_router.h"',
         "up from parts to pages"),
        ("an angle include", "app/feature/parts/home/home_view.cpp", "<runtime/app_runtime.h>",
         "up from parts to runtime"),
    ]

    def test_an_include_up_the_levels(self):
        for case, path, include, says in self.CASES:
            with self.subTest(case):
                status, out = run({path: [include]})
                self.assertEqual(status, 1, out)
                self.assertIn(f"{path}:2: #include {include}", out)
                self.assertIn(says, out)
                self.assertIn("1 against the direction", out)

    def test_two_screens_that_include_each_other(self):
        status, out = run({
            "app/feature/parts/home/home_view.cpp": ['"feature/parts/settings/cubits/upload_log_cubit.h"'],
            "app/feature/parts/settings/cubits/upload_log_cubit.cpp": ['"feature/parts/home/home_view.h"'],
        })
        self.assertEqual(status, 1, out)
        self.assertIn("app/feature/parts/home <-> app/feature/parts/settings: parts folders that include each other",
                      out)
        self.assertIn('app/feature/parts/home/home_view.cpp:2: #include "feature/parts/settings/cubits/upload_log_cubit.h"',
                      out)
        self.assertIn('app/feature/parts/settings/cubits/upload_log_cubit.cpp:2: #include "feature/parts/home/home_view.h"',
                      out)

    def test_a_circle_of_three_packages(self):
        status, out = run({
            "app/feature/packages/webview/training.cpp": ['"feature/packages/trtc/trtc_engine.h"'],
            "app/feature/packages/trtc/trtc_engine.cpp": ['"feature/packages/devices/device_types.h"'],
            "app/feature/packages/devices/device_types.cpp": ['"feature/packages/webview/training.h"'],
        })
        self.assertEqual(status, 1, out)
        self.assertIn("app/feature/packages/devices <-> app/feature/packages/trtc <-> app/feature/packages/webview",
                      out)

    def test_two_shared_folders_that_include_each_other(self):
        status, out = run({
            "app/feature/utils/jwt_payload.cpp": ['"feature/apis/tavrin_api.h"'],
            "app/feature/apis/tavrin_api.cpp": ['"feature/utils/jwt_payload.h"'],
        })
        self.assertEqual(status, 1, out)
        self.assertIn("app/feature/apis <-> app/feature/utils: shared folders", out)

    def test_a_feature_folder_of_no_level(self):
        status, out = run({"app/feature/widgets/button.h": ['"feature/utils/jwt_payload.h"']})
        self.assertEqual(status, 1, out)
        self.assertIn("app/feature/widgets: a folder of no level", out)

    def test_report_lists_and_passes(self):
        status, out = run({"app/feature/parts/home/home_view.cpp": ['"runtime/app_runtime.h"']}, report=True)
        self.assertEqual(status, 0, out)
        self.assertIn("up from parts to runtime", out)


class LetThrough(unittest.TestCase):
    def test_includes_down_the_levels_and_within_a_folder(self):
        status, out = run({
            "host/shell/app_delegate.cpp": ['"main.h"', '"async/async.h"'],
            "app/main.cpp": ['"main.h"', '"runtime/app_runtime.h"', '"feature/pages/app_router.h"'],
            "app/runtime/app_runtime.cpp": ['"app_runtime.h"', '"feature/parts/home/home_view.h"',
                                            '"core/logger/logger.h"', "<async/async.h>"],
            "app/feature/pages/app_router.cpp": ['"feature/parts/home/home_view.h"',
                                                 '"feature/packages/webview/training.h"'],
            "app/feature/parts/home/home_view.cpp": ['"home_view.h"', '"feature/parts/classroom/im/classroom_im_state.h"',
                                                     '"feature/packages/webview/training.h"',
                                                     '"feature/cubits/auto_log_cubit.h"'],
            "app/feature/parts/classroom/im/classroom_im_state.cpp": ['"../../classroom/im/classroom_im_state.h"'],
            "app/feature/packages/webview/training.cpp": ['"feature/packages/trtc/trtc_engine.h"',
                                                         '"feature/plugins/tavrin_permission.h"'],
            "app/feature/cubits/auto_log_cubit.cpp": ['"feature/apis/tavrin_api.h"', '"feature/utils/jwt_payload.h"',
                                                     '"core/logger/logger.h"', "<QObject>", '"auto_log_cubit.moc"'],
            "app/core/logger/logger.cpp": ['"json/json.h"'],
            "libs/json/src/json.cpp": ['"async/async.h"'],
        })
        self.assertEqual(status, 0, out)
        self.assertIn("0 against the direction", out)


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
