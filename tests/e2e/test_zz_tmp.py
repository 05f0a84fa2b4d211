from tests.support.e2e import DesktopTestCase, WINDOW_TIMEOUT
class T(DesktopTestCase):
    def test_x(self):
        site = self.start_site()
        shell = self.launch(site.url("/hooked/chat"), ["--quick"], WEBKIT_DEBUG="Process,ProcessSwapping")
        shell.wait_for_log(r"page loaded: http://127\.0\.0\.1/hooked/chat", WINDOW_TIMEOUT)
        import time; time.sleep(1)
        print("\n".join(shell.lines))
