# A loopback HTTPS server for the update tests: serves a folder on 127.0.0.1 at a free port,
# writes the port to a file once it listens, and ends by itself after a time limit.
#   update_host.py <folder> <certificate> <key> <port file> <seconds>
import functools
import http.server
import os
import ssl
import sys
import threading

folder, cert, key, port_file, seconds = sys.argv[1:6]


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
threading.Timer(float(seconds), server.shutdown).start()
server.serve_forever()
