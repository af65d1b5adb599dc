# A network printer on a loopback socket that reads slowly, as a real one
# does: a small receive buffer, CHUNK bytes every PAUSE seconds. It takes
# jobs one after the other and keeps, in the folder it is given:
#   port     its TCP port, once it listens
#   data     every byte received, all jobs one after the other
#   count    the bytes received so far (rewritten as they come)
#   jobs     one line per connection accepted
# Run: python3 slowprinter.py FOLDER CHUNK PAUSE
import os
import socket
import sys
import time

folder, chunk, pause = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])


def put(name, text):
    tmp = os.path.join(folder, name + ".tmp")
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, os.path.join(folder, name))


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)  # inherited by jobs
server.bind(("127.0.0.1", 0))
server.listen(4)
put("count", "0")
put("port", str(server.getsockname()[1]))
total = 0
with open(os.path.join(folder, "data"), "ab") as data:
    while True:
        conn, _ = server.accept()
        with open(os.path.join(folder, "jobs"), "a") as jobs:
            jobs.write("job\n")
        while True:
            got = conn.recv(chunk)
            if not got:
                break
            data.write(got)
            data.flush()
            total += len(got)
            put("count", str(total))
            time.sleep(pause)
        conn.close()
