#!/usr/bin/env python3
"""scripts/deploy-hosted.sh against a stand-in Firebase CLI and the search
stand-in: what it refuses before deploying anything, and what one full run
does (secrets stored, everything deployed from deploy/, index settings
applied, the users' configuration printed, no key on a command line or in the
output).

    deploy_hosted_test.py CHECKOUT SEARCH_STANDIN
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

CHECKOUT, STANDIN = sys.argv[1], sys.argv[2]
PROJECT = "demo-deploy-test"
WRITE_KEY = "write-key-0123456789abcdef01234567"
PARENT_KEY = "parent-key-0123456789abcdef0123456"

# Answers as the CLI does, and logs every call's arguments and folder.
FAKE_CLI = r"""#!/usr/bin/env bash
state="$FAKE_STATE"
printf '%s\t%s\n' "$PWD" "$*" >>"$state/calls"
args=()
while (($#)); do
  case "$1" in
    --project) shift 2 ;;
    --non-interactive|--json) shift ;;
    *) args+=("$1"); shift ;;
  esac
done
case "${args[0]}" in
  apps:list)
    [[ -f "$state/no-access" ]] && { echo "Failed to authenticate" >&2; exit 1; }
    echo '{"status":"success","result":[{"appId":"1:123:web:abc","platform":"WEB"}]}' ;;
  apps:sdkconfig)
    echo '{"status":"success","result":{"sdkConfig":{"apiKey":"AIzaFakeWebKey","storageBucket":"demo-deploy-test.firebasestorage.app"}}}' ;;
  functions:secrets:get) [[ -f "$state/secret-${args[1]}" ]] ;;
  functions:secrets:set) cat >"$state/secret-${args[1]}" ;;
  functions:secrets:access) cat "$state/secret-${args[1]}" ;;
  deploy) ;;
  *) echo "unexpected: ${args[*]}" >&2; exit 3 ;;
esac
"""


def read(path):
    with open(path) as f:
        return f.read()


def have_node():
    return shutil.which("node") and shutil.which("npm")


class DeployScriptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = None
        port_file = tempfile.mktemp()
        env = dict(os.environ, TUNECRATE_SEARCH_APP_ID="DEPLOYTEST", TUNECRATE_SEARCH_KEY=PARENT_KEY,
                   TUNECRATE_SEARCH_WRITE_KEY=WRITE_KEY)
        cls.standin = subprocess.Popen([STANDIN, "--port-file", port_file], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(port_file) and read(port_file).strip():
                break
            time.sleep(0.05)
        cls.search_host = "http://127.0.0.1:" + read(port_file).strip()
        os.remove(port_file)

    @classmethod
    def tearDownClass(cls):
        if cls.standin:
            cls.standin.terminate()
            cls.standin.wait()
        env_file = os.path.join(CHECKOUT, "deploy", "functions", ".env." + PROJECT)
        if os.path.exists(env_file):
            os.remove(env_file)

    def setUp(self):
        self.state = tempfile.mkdtemp()
        self.cli = os.path.join(self.state, "firebase")
        with open(self.cli, "w") as f:
            f.write(FAKE_CLI)
        os.chmod(self.cli, 0o755)

    def tearDown(self):
        shutil.rmtree(self.state)

    def deploy(self, **variables):
        env = {k: v for k, v in os.environ.items()
               if k not in ("SEARCH_APP_ID", "SEARCH_WRITE_KEY", "SEARCH_PARENT_KEY")}
        env.update(TUNECRATE_FIREBASE=self.cli, FAKE_STATE=self.state)
        env.update(variables)
        return subprocess.run([os.path.join(CHECKOUT, "scripts", "deploy-hosted.sh"), PROJECT],
                              env=env, capture_output=True, text=True, timeout=600)

    def calls(self):
        path = os.path.join(self.state, "calls")
        return read(path).splitlines() if os.path.exists(path) else []

    def deployed(self):
        return [c for c in self.calls() if " deploy " in c]

    def test_refuses_before_deploying_anything(self):
        cases = [
            ("no search application", {}, None, "SEARCH_APP_ID is not set"),
            ("no access to the project", {"SEARCH_APP_ID": "APP1"}, "no-access", "firebase login"),
            ("a secret missing", {"SEARCH_APP_ID": "APP1", "SEARCH_WRITE_KEY": WRITE_KEY}, None,
             "The secret SEARCH_PARENT_KEY is missing"),
        ]
        for name, variables, marker, says in cases:
            with self.subTest(name):
                for leftover in os.listdir(self.state):
                    if leftover != "firebase":
                        os.remove(os.path.join(self.state, leftover))
                if marker:
                    open(os.path.join(self.state, marker), "w").close()
                run = self.deploy(**variables)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(says, run.stderr)
                self.assertIn("Nothing was deployed", run.stderr)
                self.assertEqual(self.deployed(), [])

    def test_one_run_deploys_everything_and_prints_the_configuration(self):
        run = self.deploy(SEARCH_APP_ID="DEPLOYTEST", SEARCH_WRITE_KEY=WRITE_KEY,
                          SEARCH_PARENT_KEY=PARENT_KEY, SEARCH_HOSTS=self.search_host)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        # The secrets went to the Secret Manager through stdin only.
        self.assertEqual(read(os.path.join(self.state, "secret-SEARCH_WRITE_KEY")), WRITE_KEY)
        self.assertEqual(read(os.path.join(self.state, "secret-SEARCH_PARENT_KEY")), PARENT_KEY)
        for line in self.calls():
            self.assertNotIn(WRITE_KEY, line)
            self.assertNotIn(PARENT_KEY, line)
        self.assertNotIn(WRITE_KEY, run.stdout + run.stderr)
        self.assertNotIn(PARENT_KEY, run.stdout + run.stderr)
        # Rules, indexes, storage rules and functions, from deploy/.
        deploys = self.deployed()
        self.assertEqual(len(deploys), 1, self.calls())
        folder, arguments = deploys[0].split("\t")
        self.assertEqual(os.path.realpath(folder), os.path.realpath(os.path.join(CHECKOUT, "deploy")))
        self.assertIn("--only firestore:rules,firestore:indexes,storage,functions", arguments)
        # The index settings, applied.
        for index, name in (("sets", "set_name"), ("playlists", "playlist_name"), ("tracks", "track_name")):
            request = urllib.request.Request(f"{self.search_host}/1/indexes/{index}/settings", headers={
                "X-Algolia-Application-Id": "DEPLOYTEST", "X-Algolia-API-Key": WRITE_KEY})
            with urllib.request.urlopen(request) as answer:
                settings = json.load(answer)
            self.assertEqual(settings["searchableAttributes"], [name])
            self.assertEqual(settings["attributesForFaceting"], ["filterOnly(read_allowed)"])
        # The users' configuration: the web app's key and bucket, no search key.
        printed = run.stdout[run.stdout.index("{"):run.stdout.rindex("}") + 1]
        config = json.loads(printed)
        self.assertEqual(config["backend"], "hosted")
        self.assertEqual(config["hosted"]["project_id"], PROJECT)
        self.assertEqual(config["hosted"]["api_key"], "AIzaFakeWebKey")
        self.assertEqual(config["hosted"]["storage_bucket"], "demo-deploy-test.firebasestorage.app")
        self.assertEqual(config["hosted"]["search_app_id"], "DEPLOYTEST")
        self.assertNotIn("search_api_key", config["hosted"])


if __name__ == "__main__":
    if not have_node():
        print("Deploy script test: Node.js or npm is missing; the function tests are skipped.")
        sys.exit(0)
    unittest.main(argv=sys.argv[:1], verbosity=2)
