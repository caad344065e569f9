#!/usr/bin/env python3
"""Signs in through the service's sealed sign-in and prints the session cookie (name=value).

BASE is the service address, PASSWORD the password; SIGN_IN_NAME defaults to merchant. Needs python3-cryptography.
"""
import base64, json, os, time, urllib.request
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

b64 = lambda b: base64.urlsafe_b64encode(b).rstrip(b"=").decode()
ub64 = lambda s: base64.urlsafe_b64decode(s + "=" * (-len(s) % 4))
base = os.environ["BASE"]
k = json.load(urllib.request.urlopen(base + "/api/v1/common/jwe/public_keys"))["keys"][0]
pub = rsa.RSAPublicNumbers(int.from_bytes(ub64(k["e"]), "big"), int.from_bytes(ub64(k["n"]), "big")).public_key()
hdr = b64(json.dumps({"alg": "RSA-OAEP-256", "enc": "A256GCM", "kid": k["kid"], "iat": int(time.time()),
                      "jti": os.urandom(16).hex()}, separators=(",", ":")).encode())
cek, iv = os.urandom(32), os.urandom(12)
ek = pub.encrypt(cek, padding.OAEP(mgf=padding.MGF1(hashes.SHA256()), algorithm=hashes.SHA256(), label=None))
body = json.dumps({"username": os.environ.get("SIGN_IN_NAME", "merchant"), "password": os.environ["PASSWORD"],
                   "rememberAccount": False, "client": "web"})
ct = AESGCM(cek).encrypt(iv, body.encode(), hdr.encode("ascii"))
token = ".".join([hdr, b64(ek), b64(iv), b64(ct[:-16]), b64(ct[-16:])])
req = urllib.request.Request(base + "/api/v1/auth/login", data=token.encode(), headers={"Content-Type": "application/jose"})
with urllib.request.urlopen(req) as r:
    print(r.headers["Set-Cookie"].split(";")[0])
