"""The stub file describes the extension module as it is, and the package gives all of it:
every name, and every call's keywords."""
import ast
import inspect
from pathlib import Path

import orvo

STUB = ast.parse((Path(__file__).resolve().parents[1] / "orvo" / "_orvo.pyi").read_text())


def stub_names(body) -> dict:
    return {n.name: n for n in body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}


def test_every_public_name_is_in_the_stub_and_documented():
    public = {n for n in dir(orvo._orvo) if not n.startswith("_")}
    assert public == set(stub_names(STUB.body)) == set(orvo.__all__)
    for name in public:
        assert (getattr(orvo, name).__doc__ or "").strip(), name


def test_calls_take_the_keywords_the_stub_names():
    for name, node in stub_names(STUB.body).items():
        if isinstance(node, ast.FunctionDef):
            stub_args = [a.arg for a in node.args.args + node.args.kwonlyargs]
            text = getattr(orvo, name).__doc__.splitlines()[0]  # pybind11's signature line
            signature = text[text.index("(") + 1:text.rindex(") ->")].split(", ")
            assert [a.split(":")[0] for a in signature if a != "*"] == stub_args, name
        else:
            methods = [m for m in stub_names(node.body) if not m.startswith("__")]
            for method in methods:
                assert hasattr(getattr(orvo, name), method), (name, method)
                assert inspect.getdoc(getattr(getattr(orvo, name), method)), (name, method)
